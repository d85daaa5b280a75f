/*
 * Carries messages, questions, printed text and status news from the machine to the host that
 * filled its hook table. The variadic functions build their whole text with format, then hand it
 * to the hook in m->host. Without a message hook the text goes to standard error, and without a
 * question hook the answer is no. The plain hooks share one printer file for the whole process,
 * not one per machine.
 */
#include "core/host_hooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/machine.h"

namespace {

// --- The plain host ---------------------------------------------------------------------------

// The printer's file of the plain host, opened in append mode at the first byte of a job.
FILE* plain_printer_file = nullptr;

void plain_message(Machine*, const char* title, const char* text) { host_print_box(title, text); }

int plain_yes_no(Machine*, const char* title, const char* text)
{
    host_print_box(title, text);
    return 0;
}

void plain_print(Machine*, const char* text) { std::fputs(text, stdout); }

void plain_console(Machine*, const char* line) { std::fprintf(stderr, "%s\n", line); }

int plain_printer_write(Machine*, const uint8_t* data, size_t n)
{
    // The file stays open between calls, and append mode keeps the output of earlier jobs.
    if (!plain_printer_file) plain_printer_file = std::fopen("printer_out.txt", "ab");
    if (!plain_printer_file) return 0;
    if (std::fwrite(data, 1, n, plain_printer_file) != n) return 0;
    // Flushing each time lets this call's own result report a write error.
    return std::fflush(plain_printer_file) == 0;
}

void plain_printer_close(Machine*)
{
    if (plain_printer_file) std::fclose(plain_printer_file);
    // Cleared so that the next write opens the file again and a second close does nothing.
    plain_printer_file = nullptr;
}

// The formatted text, whole.
std::string format(const char* fmt, va_list ap)
{
    va_list again;
    // The measuring pass uses up ap, so the second pass needs a copy taken beforehand.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    std::string text;
    if (n > 0) {
        // Room for the zero byte vsnprintf adds: "Disk 0" gives n = 6 and a buffer of 7, cut back
        // to 6 afterwards. An empty text or a format error skips this and yields "".
        text.assign(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), fmt, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return text;
}

void box(Machine* m, const char* title, const char* fmt, va_list ap)
{
    const std::string text = format(fmt, ap);
    if (m && m->host.message) m->host.message(m, title, text.c_str());
    else host_print_box(title, text.c_str());
}

} // namespace

void host_hooks_defaults(HostHooks* h)
{
    *h = HostHooks{};
    // Hooks not set here stay null, so callers must test them first.
    h->message = plain_message;
    h->ask_yes_no = plain_yes_no;
    h->print = plain_print;
    h->console = plain_console;
    h->printer_write = plain_printer_write;
    h->printer_close = plain_printer_close;
}

void host_print_box(const char* title, const char* text)
{
    const size_t n = std::strlen(text);
    std::fprintf(stderr, "%s: %s%s", title, text, n && text[n - 1] == '\n' ? "" : "\n");
}

void show_error(Machine* m, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    box(m, "Velmarune", fmt, ap);
    va_end(ap);
}

void show_notice(Machine* m, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    box(m, "Velmarune Request", fmt, ap);
    va_end(ap);
}

int ask_yes_no(Machine* m, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string text = format(fmt, ap);
    va_end(ap);
    if (m && m->host.ask_yes_no) return m->host.ask_yes_no(m, "Velmarune Request", text.c_str());
    return 0;
}

int host_unattended(const Machine* m)
{
    // The plain host is recognised by its function's address; a host with its own question hook
    // counts as attended.
    return !m || !m->host.ask_yes_no || m->host.ask_yes_no == plain_yes_no;
}

void host_print(Machine* m, const char* fmt, ...)
{
    if (!m || !m->host.print) return;
    va_list ap;
    va_start(ap, fmt);
    const std::string text = format(fmt, ap);
    va_end(ap);
    m->host.print(m, text.c_str());
}

// Unlike show_error or host_print, the machine_ functions need a non-null machine.
void machine_status(Machine* m, const char* text)
{
    if (m->host.status) m->host.status(m, text);
}

void machine_status_whole(Machine* m, const char* shown, const std::string& whole)
{
    if (m->host.status_whole) m->host.status_whole(m, whole.c_str());
    else machine_status(m, shown);
}

void machine_fault(Machine* m, int kind)
{
    if (m->host.fault) m->host.fault(m, kind);
}

void machine_status_changed(Machine* m)
{
    if (m->host.status_changed) m->host.status_changed(m);
}

void machine_console(Machine* m, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string line = format(fmt, ap);
    va_end(ap);
    if (m->host.console) m->host.console(m, line.c_str());
}
