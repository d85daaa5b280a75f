/*
 * Fits the ACIA into the machine: it wires the interrupt output to the CPU, plugs in the back-end
 * the options name, and passes register accesses and clock cycles on. Accesses call serial_sync
 * before touching the chip and afterwards set serial_limit from serial_card_quiet, since the
 * access may have changed when the chip next matters. The chosen type lives in the machine's
 * options, and this code also writes to it when a device fails to open or a Telestrat needs its
 * loopback.
 */
#include "serial/serial_card.h"

#include <cstdio>
#include <string>

#include "core/emulator.h"
#include "core/machine.h"

namespace {

constexpr uint16_t TELESTRAT_ACIA = 0x031C;

// Expects the previous back-end to be gone already, as the installers run before acia_set_backend
// would close it. With no type chosen it returns and the ACIA stays unplugged.
void plug_in(Machine* m)
{
    SerialCard& card = m->serial;
    Options& o = m->opt;
    AciaBackend be{};
    switch (o.serial_type) {
    case SERIAL_LOOPBACK:
        loopback_install(&card.loop, &be);
        break;
    case SERIAL_MODEM:
        // Made on first need and used again while it exists.
        if (!card.modem) card.modem = std::make_unique<SerialModem>();
        modem_install(card.modem.get(), m, m->host.serial, o.modem_port, o.modem_family, &be);
        break;
    case SERIAL_COM: {
        SerialComSettings s;
        std::string error;
        if (!card.com) card.com = std::make_unique<SerialCom>();
        // The port is opened only if its settings could be read. Either failure shows the message
        // and turns the type to none, which serial_card_init then sees.
        if (!com_parse(o.serial_device, &s, &error) || !com_install(card.com.get(), m->host.serial, s, &be, &error)) {
            show_notice(m, "%s", error.c_str());
            o.serial_type = SERIAL_NONE;
            return;
        }
        break;
    }
    default:
        return;
    }
    // The table is copied into the chip, so the local one may go.
    acia_set_backend(&m->acia, &be);
}

// The back-end's look at the host: the modem's network, the host port's device.
void service(Machine* m)
{
    SerialCard& card = m->serial;
    // The loopback has nothing outside to look at and gets no call.
    if (m->opt.serial_type == SERIAL_MODEM && card.modem) modem_service(card.modem.get());
    else if (m->opt.serial_type == SERIAL_COM && card.com) com_service(card.com.get());
}

} // namespace

void serial_card_init(Machine* m)
{
    SerialCard& card = m->serial;
    // Has to come before acia_bind, which empties the table without closing anything, and before
    // plug_in, which may set up the same modem or port object again.
    acia_set_backend(&m->acia, nullptr);
    acia_bind(&m->acia, m, IRQ_ACIA, &m->cpu.irq_lines);
    acia_reset(&m->acia);
    // The Telestrat's own ACIA is always there, plugged into the loopback when nothing else
    // was chosen; the next machine goes back to the card the settings chose.
    if (m->type == MACH_TELESTRAT && m->opt.serial_type == SERIAL_NONE) {
        // This overwrites the user's option, so telestrat_plug remembers that the loopback was put
        // there by the machine.
        m->opt.serial_type = SERIAL_LOOPBACK;
        card.telestrat_plug = 1;
    } else if (m->type != MACH_TELESTRAT && card.telestrat_plug) {
        // Taken back only if it is still the loopback; another type chosen in the meantime stays.
        if (m->opt.serial_type == SERIAL_LOOPBACK) m->opt.serial_type = SERIAL_NONE;
        card.telestrat_plug = 0;
    }
    plug_in(m);
    // Read after plug_in, which may have set the type to none.
    card.fitted = m->opt.serial_type != SERIAL_NONE;
    card.base = m->type == MACH_TELESTRAT ? TELESTRAT_ACIA : static_cast<uint16_t>(m->opt.serial_address);
    m->serial_pending = 0;
    m->serial_limit = 0;
    // Starts full, so the back-end is served on the first clock call with the chip running instead
    // of a whole interval later.
    card.service_acc = SERIAL_SERVICE_CYCLES;
}

// The reset clears both interrupt enables, so the new limit comes out as SERIAL_UNWATCHED_CYCLES.
void serial_card_reset(Machine* m)
{
    serial_sync(m);
    acia_reset(&m->acia);
    m->serial_limit = serial_card_quiet(m);
}

// Rewires a chip whose registers already hold their values: unlike acia_bind it keeps the
// back-end, and unlike acia_reset it keeps the registers. The derived members and the CPU's
// request line are rebuilt from them, so a pending IRQ in the status byte is pending at the CPU
// too.
void serial_card_bind(Machine* m)
{
    Acia6551& a = m->acia;
    a.machine = m;
    a.irq_mask = IRQ_ACIA;
    a.irq_lines = &m->cpu.irq_lines;
    acia_recompute(&a);
    if (a.status & ACIA_ST_IRQ) m->cpu.irq_lines |= IRQ_ACIA;
    else m->cpu.irq_lines &= static_cast<uint8_t>(~IRQ_ACIA);
    m->serial_limit = 0;
}

// The option keeps its type, so a later serial_card_init plugs the same kind in again.
void serial_card_shutdown(Machine* m)
{
    acia_set_backend(&m->acia, nullptr);
    m->serial.fitted = 0;
}

void serial_card_clock(Machine* m, uint32_t cycles)
{
    SerialCard& card = m->serial;
    if (acia_running(&m->acia)) {
        card.service_acc += cycles;
        if (card.service_acc >= SERIAL_SERVICE_CYCLES) {
            // Goes back to 0 and drops any excess, so one large step causes a single service call.
            card.service_acc = 0;
            service(m);
        }
    }
    // Clocked after the service, so a byte the service brings in can be found by a period in this
    // same call.
    acia_clock(&m->acia, cycles);
}

// With an interrupt enabled the next character period matters exactly: 40 of 104 cycles counted
// leaves 64, if that is under the cap. Otherwise the cap alone decides, as no period can raise the
// IRQ.
uint32_t serial_card_quiet(const Machine* m)
{
    const Acia6551& a = m->acia;
    const uint32_t quiet = acia_may_interrupt(&a) ? acia_quiet_cycles(&a) : SERIAL_UNWATCHED_CYCLES;
    return quiet < SERIAL_UNWATCHED_CYCLES ? quiet : SERIAL_UNWATCHED_CYCLES;
}

// Switching off closes the back-end, after serial_sync. On a Telestrat serial_card_init then finds
// the type at none and puts the loopback back, setting telestrat_plug again.
void serial_card_toggle(Machine* m)
{
    if (m->opt.serial_type != SERIAL_NONE) {
        m->serial.telestrat_plug = 0;
        serial_sync(m);
        acia_set_backend(&m->acia, nullptr);
        m->opt.serial_type = SERIAL_NONE;
        m->serial.fitted = 0;
        // The Telestrat's own ACIA stays, plugged into the loopback.
        if (m->type == MACH_TELESTRAT) serial_card_init(m);
        return;
    }
    // Switching on brings back the type held in serial_last_type; if it cannot be opened, plug_in
    // leaves the card off.
    m->opt.serial_type = m->opt.serial_last_type;
    serial_card_init(m);
}

void serial_card_menu_text(const Machine* m, char* out, int size)
{
    // Indexed by the serial type, so the order must follow the type's values. Each text has to end
    // in the four x's that the address replaces.
    static const char* const KINDS[] = {"", "\x0eSerial loopback $xxxx", "\x0eSerial modem    $xxxx",
                                        "\x0eSerial com      $xxxx"};
    const int kind = m->opt.serial_type;
    if (kind < SERIAL_LOOPBACK || kind > SERIAL_COM || !m->serial.fitted) {
        std::snprintf(out, static_cast<size_t>(size), "%s", " Serial none          ");
        return;
    }
    const std::string text = KINDS[kind];
    char address[8];
    std::snprintf(address, sizeof address, "%.4X", static_cast<unsigned>(m->serial.base) & 0xFFFF);
    // Drops the last four characters and adds the address, so a base of 0x031C ends the line in
    // $031C.
    std::snprintf(out, static_cast<size_t>(size), "%s%s", text.substr(0, text.size() - 4).c_str(), address);
}

// Reading has effects: the data register takes a byte from the line and the status register
// withdraws the IRQ. acia_peek looks without them.
uint8_t serial_card_read(Machine* m, uint16_t a)
{
    serial_sync(m);
    const uint8_t v = acia_read(&m->acia, a);
    m->serial_limit = serial_card_quiet(m);
    return v;
}

// A new rate or interrupt enable can bring the next period closer, so the limit is worked out
// after the write.
void serial_card_write(Machine* m, uint16_t a, uint8_t v)
{
    serial_sync(m);
    acia_write(&m->acia, a, v);
    m->serial_limit = serial_card_quiet(m);
}
