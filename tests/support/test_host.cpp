/*
 * Records what a machine asks of its host and gives back answers the test has set beforehand.
 * Installing stores the recorder's own address as the hook context, and each callback finds the
 * recorder again through it. The recorder must therefore stay at the same address for as long as
 * the machine may call its hooks.
 */
#include "support/test_host.h"

#include <cstdio>

namespace {

void on_message(Machine* m, const char* title, const char* text)
{
    TestHost::of(m)->messages.push_back(std::string(title) + ": " + text);
    TestHost::of(m)->boxes.push_back(text);
}

int on_yes_no(Machine* m, const char* title, const char* text)
{
    // A question is logged like a message box, so both kinds appear in the same lists in order.
    on_message(m, title, text);
    return TestHost::of(m)->yes;
}

void on_print(Machine* m, const char* text) { TestHost::of(m)->prints.push_back(text); }
void on_console(Machine* m, const char* line) { TestHost::of(m)->console.push_back(line); }
void on_status(Machine* m, const char* text) { TestHost::of(m)->statuses.push_back(text); }
void on_status_changed(Machine* m) { ++TestHost::of(m)->status_changes; }

int on_printer_write(Machine* m, const uint8_t* data, size_t n)
{
    TestHost* h = TestHost::of(m);
    if (h->printer_fails) return 0;
    h->printer.append(reinterpret_cast<const char*>(data), n);
    return 1;
}

void on_printer_close(Machine* m) { ++TestHost::of(m)->printer_closes; }
int on_request(Machine* m, int kind, const char* dir, std::string* out)
{
    TestHost* h = TestHost::of(m);
    h->requests.push_back(kind);
    // A null directory is stored as "", which keeps this list in step with `requests`. Both are
    // filled before the cancel check, so cancelled requests are recorded too.
    h->request_dirs.push_back(dir ? dir : "");
    if (h->chosen.empty() || !out) return 0;
    *out = h->chosen;
    return 1;
}

int on_playing(Machine* m) { return TestHost::of(m)->audio_playing; }
void on_pause(Machine* m, int paused) { TestHost::of(m)->pauses.push_back(paused); }

} // namespace

void TestHost::install(Machine* m)
{
    HostHooks& h = m->host;
    h.context = this;
    h.message = on_message;
    h.ask_yes_no = on_yes_no;
    h.print = on_print;
    h.console = on_console;
    h.status = on_status;
    h.status_changed = on_status_changed;
    h.request_file = on_request;
    h.printer_write = on_printer_write;
    h.printer_close = on_printer_close;
    h.audio_playing = on_playing;
    h.audio_pause = on_pause;
}

std::string TestHost::printed() const
{
    std::string all;
    for (const std::string& p : prints) all += p;
    return all;
}
