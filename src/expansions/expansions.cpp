/*
 * Builds and drops the machine's two optional expansions, and clears the board's enable flag when
 * its files cannot be loaded.
 */
#include "expansions/expansions.h"

#include <memory>

#include "core/machine.h"
#include "core/memory_map.h"
#include "expansions/ch376.h"
#include "expansions/twilighte.h"

void Ch376Free::operator()(Ch376* ch) const
{
    if (ch) ch376_close_all(ch);
    delete ch;
}

void TwilighteFree::operator()(TwilighteBoard* b) const { delete b; }

namespace {

void make_board(Machine* m)
{
    m->twilighte.reset();
    // Held apart until loading succeeds, so a failed load deletes the board and leaves
    // m->twilighte empty.
    std::unique_ptr<TwilighteBoard> b(new TwilighteBoard{});
    if (twilighte_load(m, b.get())) {
        m->twilighte.reset(b.release());
        m->ch376_enabled = 1;
    } else {
        m->twilighte_enabled = 0;
    }
}

void make_ch376(Machine* m)
{
    // The braces zero the plain fields; ch376_create needs that, because it tests file_open before
    // setting anything.
    m->ch376.reset(new Ch376{});
    ch376_create(m->ch376.get());
}

} // namespace

void expansions_setup(Machine* m)
{
    expansions_free(m);
    // The board comes first because a successful load sets ch376_enabled, which the next line
    // tests.
    if (m->twilighte_enabled) make_board(m);
    if (m->ch376_enabled) make_ch376(m);
}

void expansions_free(Machine* m)
{
    m->ch376.reset();
    m->twilighte.reset();
}

int expansions_set_ch376(Machine* m, int on)
{
    m->ch376_enabled = on ? 1 : 0;
    if (on) make_ch376(m);
    else m->ch376.reset();
    return m->ch376_enabled;
}

int expansions_set_twilighte(Machine* m, int on)
{
    m->twilighte_enabled = on ? 1 : 0;
    if (on) {
        make_board(m);
        if (m->twilighte_enabled) make_ch376(m);
    } else {
        m->twilighte.reset();
    }
    if (m->mem) mem_map_refresh(m);
    return m->twilighte_enabled;
}
