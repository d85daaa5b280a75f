#include "core/host_hooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/machine.h"

namespace {

void box(Machine* m, const char* title, const char* fmt, va_list ap)
{
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, ap);
    if (m && m->host.message) m->host.message(m, title, text);
    else std::fprintf(stderr, "%s: %s%s", title, text, text[0] && text[std::strlen(text) - 1] == '\n' ? "" : "\n");
}

} // namespace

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
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (m && m->host.ask_yes_no) return m->host.ask_yes_no(m, "Velmarune Request", text);
    return 0;
}

void machine_status(Machine* m, const char* text)
{
    std::snprintf(m->status_msg, sizeof m->status_msg, "%s", text);
    m->status_msg_count = 100;
    m->statusbar_dirty = 1;
}

void machine_console(Machine* m, const char* fmt, ...)
{
    if (m->monitor_log_count >= MONITOR_LOG_LINES) {
        std::memmove(m->monitor_log[0], m->monitor_log[1], sizeof m->monitor_log[0] * (MONITOR_LOG_LINES - 1));
        m->monitor_log_count = MONITOR_LOG_LINES - 1;
    }
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(m->monitor_log[m->monitor_log_count], sizeof m->monitor_log[0], fmt, ap);
    va_end(ap);
    ++m->monitor_log_count;
}
