/*
 * Serves a debugger client over the Debug Adapter Protocol, turning its JSON requests into work on
 * the 6502 machine. Messages are read by dap_serve, dispatched by handle, and answered through
 * respond, refuse or event, which share one sequence counter. The breakpoint lists in Session are
 * the master copy; after a change they are written into the CPU's slots. A caller opens the server
 * with dap_open, then alternates dap_serve with frames run between dap_frame_begin and
 * dap_frame_end, but only while dap_may_run holds and the machine is emulating. A stop during a
 * frame is reported, or stepped past if a breakpoint's conditions do not hold. dap_run is such a
 * loop.
 */
#include "host/dap_session.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/host_files.h"
#include "core/host_hooks.h"
#include "core/machine_setup.h"
#include "core/startup.h"
#include "disk/disk_drive.h"
#include "host/dap_wire.h"
#include "monitor/debug_info.h"
#include "monitor/disasm.h"
#include "monitor/mon_commands.h"
#include "monitor/monitor_state.h"
#include "monitor/value_parse.h"
#include "snapshot/snapshot.h"
#include "tape/tape_transport.h"

using nlohmann::json;

namespace {

// Bounds each stepping loop on its own, so code that never returns still gives control back to the
// client. step_line calls step_over_call inside its own loop, and every such call starts a fresh
// count, so one line step can run more instructions than this.
constexpr long STEP_BUDGET = 5'000'000;   // instructions one step may take before it gives up
constexpr int FRAME_US = 20000;            // a frame at real speed (50 Hz)
// Handles the client sends back as variablesReference. They start at 1 because 0 in a reply means
// that the value has no children, which is what variable and c_variable report.
enum VarRef { VARS_REGISTERS = 1, VARS_LOCALS, VARS_GLOBALS, VARS_VIA, VARS_AY };

// One address to stop at. A source line with code at several addresses gives one entry for each,
// all carrying the same id, so the client still sees a single breakpoint.
struct Breakpoint {
    int id;
    uint16_t addr;
    // Both are kept as the client typed them and read again at each hit; an empty string sets no
    // restriction.
    std::string condition, hit_condition;
    // Counts the hits at which the condition held. It starts again from 0 whenever the client
    // sends the list anew, because the entries are rebuilt.
    long hits;
};

// The position in Session's list is also the index of the CPU's memory breakpoint slot. The flags
// are MBP_READ, MBP_WRITE or both.
struct DataBreakpoint {
    uint16_t addr;
    uint8_t flags;
};

// State of the debugging session, held inside DapServer. The machine and the options are borrowed
// pointers and have to outlive it.
struct Session {
    Machine* m;
    const StartupOptions* o;
    DapConnection conn;
    DebugInfo dbg;
    bool have_dbg = false;
    std::string dbg_dir;           // where the debug file's relative source names start
    int seq = 1;
    // Shared by source, function, instruction and data breakpoints, so ids do not collide between
    // kinds. A breakpoint that is refused uses up an id as well.
    int next_bp_id = 1;
    // Set by configurationDone. Until then no frame may run, which gives the client time to send
    // its breakpoints.
    bool configured = false;
    bool stop_on_entry = false;
    bool warp = false;
    bool quit = false;
    // Counts only the frames that dap_frame_end is told were finished; dap_run compares it with
    // the frame limit.
    long frames_done = 0;
    int port = 0;                  // the TCP port listened on
    // Keyed by the source path exactly as the client sent it, since each setBreakpoints request
    // replaces the list of one path.
    std::map<std::string, std::vector<Breakpoint>> source_bps;
    std::vector<Breakpoint> function_bps, instruction_bps;
    std::vector<DataBreakpoint> data_bps;
};

// The message is taken by value so that the sequence number can be stamped on it here. Everything
// sent passes through this function, which keeps the numbers rising by one.
void send(Session* s, json j)
{
    j["seq"] = s->seq++;
    dap_send(&s->conn, j.dump());
}

void event(Session* s, const char* name, json body = json::object())
{
    send(s, {{"type", "event"}, {"event", name}, {"body", body}});
}

// The client pairs an answer with its request by request_seq, so the number is copied back from
// the request.
void respond(Session* s, const json& req, json body = json::object())
{
    send(s, {{"type", "response"}, {"request_seq", req.value("seq", 0)}, {"success", true}, {"command", req.value("command", "")}, {"body", body}});
}

// Also called with a null JSON value when the message could not be read as a request; the sequence
// number is then 0 and the command empty.
void refuse(Session* s, const json& req, const std::string& message)
{
    send(s, {{"type", "response"},
             {"request_seq", req.is_object() ? req.value("seq", 0) : 0},
             {"success", false},
             {"command", req.is_object() ? req.value("command", "") : ""},
             {"message", message}});
}

// Gives four digits after a dollar sign, as in $0400. Replies that need the 0x form drop the first
// character and put "0x" in front: $0400 becomes 0x0400.
std::string hex4(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "$%04X", v & 0xFFFF);
    return b;
}

// The address of the instruction to run next. Stepping, stack frames and breakpoint checks all
// take the current position from here.
uint16_t here(const Machine* m) { return m->cpu.next_pc; }

// What the machine prints (breakpoint traces, the monitor's "print" lines) goes to the client's
// debug console: standard output may be the protocol's own channel.
void print_to_client(Machine* m, const char* text)
{
    // The host context has to point to the Session while this hook is installed; dap_run sets the
    // two together.
    event(static_cast<Session*>(m->host.context), "output", {{"category", "stdout"}, {"output", text}});
}

// --- Breakpoints into the CPU's slots --------------------------------------------------------

void install_breakpoints(Session* s)
{
    // Rebuilds every slot from the lists, so it can be called after any change and leaves no stale
    // entry behind. Breakpoints put into the slots by other means, such as a monitor command, are
    // overwritten.
    Cpu6502* cpu = &s->m->cpu;
    std::vector<uint16_t> addrs;
    for (const auto& [path, list] : s->source_bps)
        for (const Breakpoint& b : list) addrs.push_back(b.addr);
    for (const Breakpoint& b : s->function_bps) addrs.push_back(b.addr);
    for (const Breakpoint& b : s->instruction_bps) addrs.push_back(b.addr);
    // Sorting and removing duplicates lets several breakpoints share a slot. A line breakpoint and
    // a function breakpoint both at $0600 take one slot, and breakpoint_stops later looks at both.
    std::sort(addrs.begin(), addrs.end());
    addrs.erase(std::unique(addrs.begin(), addrs.end()), addrs.end());
    for (int i = 0; i < CPU_BREAKPOINTS; ++i) {
        // An unused slot holds -1, which no 16-bit address can equal.
        cpu->bp_addr[i] = i < static_cast<int>(addrs.size()) ? addrs[static_cast<size_t>(i)] : -1;
        cpu->bp_flags[i] = 0;
    }
    cpu->bp_enabled = !addrs.empty();
    for (int i = 0; i < CPU_BREAKPOINTS; ++i) {
        const bool used = i < static_cast<int>(s->data_bps.size());
        cpu->membp[i].addr = used ? s->data_bps[static_cast<size_t>(i)].addr : 0;
        cpu->membp[i].flags = used ? s->data_bps[static_cast<size_t>(i)].flags : 0;
        // The slot starts from the byte in memory at this moment, so each reinstallation takes a
        // new starting value.
        cpu->membp[i].value = used ? mon_read(s->m, cpu->membp[i].addr) : 0;
    }
    cpu->membp_enabled = !s->data_bps.empty();
}

// How many distinct addresses the slots already hold, to refuse what does not fit.
size_t slots_used(const Session* s, const std::vector<Breakpoint>* leave_out)
{
    // The list about to be replaced is left out by comparing its address with leave_out, because
    // its old entries will no longer need slots. Shared addresses count once, as they do in
    // install_breakpoints.
    std::vector<uint16_t> addrs;
    for (const auto& [path, list] : s->source_bps)
        if (&list != leave_out)
            for (const Breakpoint& b : list) addrs.push_back(b.addr);
    for (const auto* list : {&s->function_bps, &s->instruction_bps})
        if (list != leave_out)
            for (const Breakpoint& b : *list) addrs.push_back(b.addr);
    std::sort(addrs.begin(), addrs.end());
    return static_cast<size_t>(std::unique(addrs.begin(), addrs.end()) - addrs.begin());
}

// Evaluates text with the monitor's expression parser, so conditions, hovers and address
// references follow the monitor's syntax. It succeeds only when the whole text is used up, apart
// from spaces. On failure the output may already have been written, so callers must go by the
// result.
bool evaluate_number(Session* s, const std::string& text, long* value)
{
    MonitorState* ms = machine_monitor(s->m);
    int pos = 0;
    while (pos < static_cast<int>(text.size()) && text[static_cast<size_t>(pos)] == ' ') ++pos;
    if (!parse_value(ms, s->m, value, text.c_str(), &pos, 1, 1, 1, 1)) return false;
    while (pos < static_cast<int>(text.size()) && text[static_cast<size_t>(pos)] == ' ') ++pos;
    return pos == static_cast<int>(text.size());
}

// A hit count condition: "N" or ">= N" (stop from the Nth hit on), "== N", "> N", "% N".
bool hit_due(const std::string& cond, long hits)
{
    if (cond.empty()) return true;
    // Operator characters are gathered with the spaces left out, so "> = 5" reads as ">=". A plain
    // number leaves the operator empty and, like ">=", falls through to the last line.
    size_t i = 0;
    std::string op;
    while (i < cond.size() && (cond[i] == ' ' || cond[i] == '<' || cond[i] == '>' || cond[i] == '=' || cond[i] == '%')) {
        if (cond[i] != ' ') op += cond[i];
        ++i;
    }
    // Text without digits gives 0. With the operator "%", the test for n > 0 then prevents a
    // division by zero; "% 3" stops at hits 3, 6, 9 and so on.
    const long n = std::strtol(cond.c_str() + i, nullptr, 10);
    if (op == "==" || op == "=") return hits == n;
    if (op == ">") return hits > n;
    if (op == "<") return hits < n;
    if (op == "<=") return hits <= n;
    if (op == "%") return n > 0 && hits % n == 0;
    return hits >= n;
}

// Whether a stop at a breakpoint address is one the client asked for: any breakpoint there
// whose hit count and condition hold (each counts its hits).
bool breakpoint_stops(Session* s, uint16_t at)
{
    bool stop = false;
    auto check = [&](Breakpoint& b) {
        if (b.addr != at) return;
        // The condition comes before the count, so "x == 2" with hit count 3 stops the third time
        // x is 2, not at the third pass. A condition that cannot be evaluated counts as false.
        if (!b.condition.empty()) {
            long v = 0;
            if (!evaluate_number(s, b.condition, &v) || v == 0) return;
        }
        ++b.hits;
        if (hit_due(b.hit_condition, b.hits)) stop = true;
    };
    // The loops go on after a match, because each breakpoint at the address has to count this hit
    // for its own hit condition.
    for (auto& [path, list] : s->source_bps)
        for (Breakpoint& b : list) check(b);
    for (Breakpoint& b : s->function_bps) check(b);
    for (Breakpoint& b : s->instruction_bps) check(b);
    return stop;
}

// --- Sources ----------------------------------------------------------------------------------

bool is_debug_file(const std::string& f) { return f.size() >= 4 && f.compare(f.size() - 4, 4, ".dbg") == 0; }

// An absolute name is kept; a relative one is joined to the debug file's directory. With the debug
// file proj/game.dbg, src/main.c becomes proj/src/main.c.
std::string source_path(const Session* s, int file)
{
    const std::string& name = s->dbg.files[static_cast<size_t>(file)];
    if (!name.empty() && name[0] == '/') return name;
    return s->dbg_dir.empty() ? name : s->dbg_dir + "/" + name;
}

json source_of(const Session* s, int file)
{
    const std::string path = source_path(s, file);
    const size_t slash = path.rfind('/');
    return {{"name", slash == std::string::npos ? path : path.substr(slash + 1)}, {"path", path}};
}

// Parses into a local DebugInfo and moves it into the session only on success, so a failed load
// leaves the earlier information in use. A second file replaces the first rather than adding to
// it. On failure the reason is left in why.
int load_debug_file(Session* s, const std::string& path, std::string* why)
{
    std::vector<uint8_t> bytes;
    if (!file_read(path.c_str(), 64u << 20, &bytes, why)) return 0;
    DebugInfo info;
    std::string error;
    if (!debug_info_parse(&info, reinterpret_cast<const char*>(bytes.data()), bytes.size(), &error)) {
        *why = path + ": " + error;
        return 0;
    }
    s->dbg = std::move(info);
    s->have_dbg = true;
    const size_t slash = path.rfind('/');
    s->dbg_dir = slash == std::string::npos ? "" : path.substr(0, slash);
    return 1;
}

// --- Stopping and stepping ---------------------------------------------------------------

void stopped(Session* s, const char* reason, const std::string& text = "")
{
    // As any stop of the 6502: the monitor is entered (a window shows it).
    if (s->m->run_state == RUN_EMULATING) enter_monitor(s->m);
    // Set even when the machine was already stopped: the steps and a stop on entry end here
    // without having left the monitor.
    s->m->run_state = RUN_MONITOR;
    json body = {{"reason", reason}, {"threadId", 1}, {"allThreadsStopped", true}};
    if (!text.empty()) body["text"] = text;
    event(s, "stopped", body);
}

// Emulation goes on from a stop.
void resume(Session* s)
{
    // Does not move the PC. A caller standing on a breakpoint runs one instruction with emu_step
    // first, otherwise the same breakpoint would be met again.
    s->m->run_state = RUN_EMULATING;
    machine_sound_resume(s->m);
}

// One instruction, the way the monitor steps; returns the opcode it ran.
uint8_t step_one(Session* s)
{
    // Read before the step, because emu_step moves the PC on. step_out needs the opcode to
    // recognise a return.
    const uint8_t op = mon_read(s->m, here(s->m));
    emu_step(s->m);
    return op;
}


// Runs a JSR at the PC to its return.
void step_over_call(Session* s)
{
    // A JSR is three bytes long, so the call comes back to the PC plus 3.
    const uint16_t back = static_cast<uint16_t>(here(s->m) + 3);
    const uint8_t sp = s->m->cpu.sp;
    step_one(s);
    // The address alone is not enough: a recursive call can reach the same place deeper in the
    // stack. For a JSR at $0500 with SP $F0, the call is over at $0503 with SP $F0 again, not at
    // $0503 with SP $EA.
    for (long n = 0; n < STEP_BUDGET && !(here(s->m) == back && s->m->cpu.sp == sp); ++n) step_one(s);
}

// next (over calls) or step in: on to the start of another source line; by instruction when
// there is no debug information for where it stands.
void step_line(Session* s, bool into)
{
    // The line at the start address decides how to step. Without one, a single instruction runs,
    // or a whole call when the client asked to step over and the opcode is JSR ($20).
    const uint16_t start = here(s->m);
    const DebugLine* line = s->have_dbg ? debug_info_line_at(&s->dbg, start) : nullptr;
    if (!line) {
        if (!into && mon_read(s->m, start) == 0x20) step_over_call(s);
        else step_one(s);
        return;
    }
    // Stepping through C stops at C lines only (the compiler's own assembly lines lie between).
    const int file = line->file, number = line->line, type = line->type;
    // Steps until the PC stands at the start of a line of the same type. Calls are run as a whole
    // unless stepping in. If the budget runs out, the step ends wherever the PC is.
    for (long n = 0; n < STEP_BUDGET; ++n) {
        if (!into && mon_read(s->m, here(s->m)) == 0x20) step_over_call(s);
        else step_one(s);
        const uint16_t pc = here(s->m);
        const DebugLine* now = debug_info_line_start(&s->dbg, pc, type);
        // The test against the start address ends the step when a one-line loop comes round. A
        // line at $0600 that jumps back to $0600 stops there once per pass instead of using up the
        // budget.
        if (now && (now->file != file || now->line != number || pc == start)) return;
    }
}

// On until the RTS that leaves the routine the PC is in.
void step_out(Session* s)
{
    // The stack pointer tells this routine's return from those of the routines it calls. From SP
    // $F0 a nested JSR goes down to $EE and its RTS comes back to $F0, which is not greater; the
    // routine's own RTS gives $F2 and ends the loop. RTI ($40) is accepted too, for interrupt
    // handlers.
    const uint8_t sp = s->m->cpu.sp;
    for (long n = 0; n < STEP_BUDGET; ++n) {
        const uint8_t op = step_one(s);
        if ((op == 0x60 || op == 0x40) && s->m->cpu.sp > sp) return;
    }
}

// --- Stack, scopes and variables -------------------------------------------------------------

std::string frame_name(const Session* s, uint16_t pc)
{
    // Tries the debug file's scope first, then the monitor's symbols, then the bare address, so a
    // frame gets a name in each case.
    if (s->have_dbg) {
        const int scope = debug_info_scope_at(&s->dbg, pc);
        if (scope >= 0) {
            std::string n = s->dbg.scopes[static_cast<size_t>(scope)].name;
            // cc65 puts an underscore before C names; "_main" is shown as "main".
            if (!n.empty() && n[0] == '_') n.erase(0, 1);
            return n;
        }
    }
    const Symbol* sym = symbol_for_addr(machine_monitor(s->m), s->m, pc);
    return sym ? std::string(sym->name) : hex4(pc);
}

// Line and column stay 0 and no source is given when the address has no line information; the
// client can still use the instruction pointer reference to show a disassembly.
json frame_at(const Session* s, int id, uint16_t pc)
{
    json f = {{"id", id}, {"name", frame_name(s, pc)}, {"line", 0}, {"column", 0}, {"instructionPointerReference", "0x" + hex4(pc).substr(1)}};
    const DebugLine* l = s->have_dbg ? debug_info_line_at(&s->dbg, pc) : nullptr;
    if (l) {
        f["source"] = source_of(s, l->file);
        f["line"] = l->line;
        f["column"] = 1;
    }
    return f;
}

// The frames: where the PC stands, then each return address on the 6502's stack that follows
// a JSR (the stack holds the JSR's last byte).
json stack_frames(Session* s)
{
    json frames = json::array();
    frames.push_back(frame_at(s, 0, here(s->m)));
    // The 6502's SP points at the next free byte, so the newest pushed byte is at $0100 + SP + 1.
    // The loop ends before $FF so that both bytes of a word lie in the stack page, and at most 32
    // frames are listed.
    for (int at = s->m->cpu.sp + 1; at < 0xFF && frames.size() < 32; ++at) {
        const uint16_t ret = static_cast<uint16_t>((mon_read(s->m, static_cast<uint16_t>(0x100 + at)) |
                                                    mon_read(s->m, static_cast<uint16_t>(0x100 + at + 1)) << 8) + 1);
        // The stack mixes return addresses with saved data, so a word counts only if a JSR opcode
        // stands where the call would have been. Bytes $02 $05 form $0502, the return address is
        // $0503, and the byte at $0500 has to be $20.
        if (mon_read(s->m, static_cast<uint16_t>(ret - 3)) != 0x20) continue;
        // With debug information the JSR must also belong to a known line, which weeds out more of
        // the words that match by chance.
        if (s->have_dbg && !debug_info_line_at(&s->dbg, static_cast<uint16_t>(ret - 3))) continue;
        frames.push_back(frame_at(s, static_cast<int>(frames.size()), static_cast<uint16_t>(ret - 3)));
        // Together with the loop's own increment this skips both bytes of the address just used.
        ++at;
    }
    return frames;
}

// Shows hexadecimal and decimal together: 10 with two digits gives "$0A (10)". A digit count other
// than 2 gives four digits.
json variable(const std::string& name, long value, int digits)
{
    char b[32];
    std::snprintf(b, sizeof b, digits == 2 ? "$%02lX" : "$%04lX", value);
    return {{"name", name}, {"value", std::string(b) + " (" + std::to_string(value) + ")"}, {"variablesReference", 0}};
}

// Little-endian and signed: the bytes $FE $FF give $FFFE, which is returned as -2. The address of
// the high byte wraps from $FFFF to $0000.
long read_int16(Machine* m, uint16_t a)
{
    const int v = mon_read(m, a) | mon_read(m, static_cast<uint16_t>(a + 1)) << 8;
    return v >= 0x8000 ? v - 0x10000 : v;
}

// One byte is shown unsigned, and other sizes as a signed 16-bit word. The memory reference is
// what dataBreakpointInfo later uses to find the variable's address.
json c_variable(Machine* m, const std::string& name, uint16_t addr, int size)
{
    const long v = size == 1 ? mon_read(m, addr) : read_int16(m, addr);
    return {{"name", name}, {"value", std::to_string(v)}, {"variablesReference", 0}, {"memoryReference", "0x" + hex4(addr).substr(1)}};
}

// Builds the list for one VarRef handle. An unknown handle, or locals and globals without a debug
// file, gives an empty list. evaluate and dataBreakpointInfo also search these lists by name.
json variables(Session* s, int ref)
{
    Machine* m = s->m;
    const Cpu6502& c = m->cpu;
    json out = json::array();
    if (ref == VARS_REGISTERS) {
        out.push_back(variable("PC", here(m), 4));
        out.push_back(variable("A", c.a, 2));
        out.push_back(variable("X", c.x, 2));
        out.push_back(variable("Y", c.y, 2));
        out.push_back(variable("SP", c.sp, 2));
        // The order is that of the 6502's status register, N V - B D I Z C; a clear flag shows as
        // a dash, so with only Z and C set it reads "------ZC".
        const std::string flags = std::string(c.flag_n ? "N" : "-") + (c.flag_v ? "V" : "-") + "-" + (c.flag_b ? "B" : "-") +
                                  (c.flag_d ? "D" : "-") + (c.flag_i ? "I" : "-") + (c.flag_z ? "Z" : "-") + (c.flag_c ? "C" : "-");
        out.push_back({{"name", "flags"}, {"value", flags}, {"variablesReference", 0}});
        out.push_back({{"name", "cycles"}, {"value", std::to_string(c.cycle_count)}, {"variablesReference", 0}});
    } else if (ref == VARS_VIA) {
        // The VIA is synchronised before its registers are read, so that the values belong to the
        // point where the CPU stopped.
        device_sync<DEV_VIA>(m);
        const Via6522& v = m->via;
        const std::pair<const char*, long> regs[] = {{"ORB", v.orb}, {"ORA", v.ora}, {"DDRB", v.ddrb}, {"DDRA", v.ddra},
                                                     {"T1C", v.t1c}, {"T1L", v.t1l[0] | v.t1l[1] << 8}, {"T2C", v.t2c},
                                                     {"SR", v.sr}, {"ACR", v.acr}, {"PCR", v.pcr}, {"IFR", v.ifr}, {"IER", v.ier}};
        // The timer names begin with T and are shown as 16-bit values; the other registers are
        // single bytes.
        for (const auto& [name, value] : regs) out.push_back(variable(name, value, name[0] == 'T' ? 4 : 2));
    } else if (ref == VARS_AY) {
        for (int r = 0; r < 14; ++r) out.push_back(variable("R" + std::to_string(r), m->ay.regs[r], 2));
    } else if ((ref == VARS_LOCALS || ref == VARS_GLOBALS) && s->have_dbg) {
        const int scope = debug_info_scope_at(&s->dbg, here(m));
        // The C stack pointer, the first word of the zero page segment, less the locals below
        // the function's entry.
        const int zp = s->dbg.zeropage_start;
        // Stays -1 when the debug file gives no zero page start; the locals are then left out.
        const long csp = zp >= 0 ? (mon_read(m, static_cast<uint16_t>(zp)) | mon_read(m, static_cast<uint16_t>(zp + 1)) << 8) : -1;
        for (const DebugCSymbol& v : s->dbg.csyms) {
            if (ref == VARS_LOCALS && v.automatic && v.scope == scope && scope >= 0 && csp >= 0) {
                // Offsets count from the C stack pointer at function entry, which lies above the
                // locals. With the pointer at $B7F0, 4 bytes of locals and an offset of -2, entry
                // is $B7F4 and the variable is at $B7F2.
                const long entry = csp + s->dbg.scopes[static_cast<size_t>(scope)].locals_size;
                out.push_back(c_variable(m, v.name, static_cast<uint16_t>(entry + v.offset), 2));
            }
        }
        // The C globals: cc65's labels of them, "_" and the C name, that are not functions
        // (which have a scope of their own).
        if (ref == VARS_GLOBALS)
            for (const DebugSym& sym : s->dbg.syms) {
                // Skips symbols with a negative value, names without the leading underscore, and
                // names with two underscores.
                if (sym.value < 0 || sym.name.size() < 2 || sym.name[0] != '_' || sym.name[1] == '_') continue;
                bool is_function = false;
                for (const DebugScope& sc : s->dbg.scopes) is_function |= sc.name == sym.name;
                if (!is_function) out.push_back(c_variable(m, sym.name.substr(1), static_cast<uint16_t>(sym.value), sym.size == 1 ? 1 : 2));
            }
    }
    return out;
}

// --- Requests ---------------------------------------------------------------------------------

std::string base64(const std::vector<uint8_t>& in)
{
    // Packs three bytes into 24 bits and cuts them into four 6-bit digits. Positions without an
    // input byte become "=": the single byte $A9 gives digits 42 and 16, so "qQ==".
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        const unsigned v = in[i] << 16 | (i + 1 < in.size() ? in[i + 1] << 8 : 0) | (i + 2 < in.size() ? in[i + 2] : 0);
        out += t[v >> 18 & 63];
        out += t[v >> 12 & 63];
        out += i + 1 < in.size() ? t[v >> 6 & 63] : '=';
        out += i + 2 < in.size() ? t[v & 63] : '=';
    }
    return out;
}

// Collects 6 bits per character and emits a byte whenever 8 are there. For "qQ==", 42 and 16 make
// 12 bits: the upper 8 are $A9 and the 4 left over are dropped. The first "=" ends the input;
// other characters outside the alphabet, spaces included, make it fail, with the bytes decoded so
// far left in out.
bool unbase64(const std::string& in, std::vector<uint8_t>* out)
{
    unsigned v = 0;
    int bits = 0;
    for (char ch : in) {
        int d;
        if (ch >= 'A' && ch <= 'Z') d = ch - 'A';
        else if (ch >= 'a' && ch <= 'z') d = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9') d = ch - '0' + 52;
        else if (ch == '+') d = 62;
        else if (ch == '/') d = 63;
        else if (ch == '=') break;
        else return false;
        v = v << 6 | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<uint8_t>(v >> bits));
        }
    }
    return true;
}

// Accepts a JSON number or a string, and succeeds only for 0 to $FFFF. Other JSON types, such as
// the null used when an argument is absent, are turned down.
bool address_of(Session* s, const json& ref, long* addr)
{
    if (ref.is_number_integer()) {
        *addr = ref.get<long>();
        return *addr >= 0 && *addr <= 0xFFFF;
    }
    if (!ref.is_string()) return false;
    std::string t = ref.get<std::string>();
    // Replies give addresses in the 0x form, while the monitor's parser is handed the "$" form, so
    // "0x0400" becomes "$0400" before it is evaluated.
    if (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0) t = "$" + t.substr(2);
    return evaluate_number(s, t, addr) && *addr >= 0 && *addr <= 0xFFFF;
}

// Optional fields are left out rather than sent empty: a line of 0, an empty message and an
// address of -1 do not appear in the reply.
json breakpoint_reply(int id, bool verified, int line, const std::string& message, long addr)
{
    json b = {{"id", id}, {"verified", verified}};
    if (line > 0) b["line"] = line;
    if (!message.empty()) b["message"] = message;
    if (addr >= 0) b["instructionReference"] = "0x" + hex4(static_cast<unsigned>(addr)).substr(1);
    return b;
}

// Replaces the breakpoints of one source file. Every requested entry gets a reply in the same
// order, and an entry that cannot be placed is answered as unverified without failing the whole
// request. A refused entry puts nothing in the list, so it takes no slot.
void set_source_breakpoints(Session* s, const json& req, const json& args)
{
    const std::string path = args.value("source", json::object()).value("path", "");
    std::vector<Breakpoint>& list = s->source_bps[path];
    list.clear();
    json replies = json::array();
    const int file = s->have_dbg ? debug_info_file(&s->dbg, path) : -1;
    size_t used = slots_used(s, &list);
    for (const json& b : args.value("breakpoints", json::array())) {
        const int line = b.value("line", 0);
        int actual = line;
        // The lookup may settle on another line than the one asked for; actual receives it and
        // goes back to the client, which can then move its marker.
        const std::vector<uint16_t> addrs = file >= 0 ? debug_info_line_addresses(&s->dbg, file, line, &actual) : std::vector<uint16_t>{};
        const int id = s->next_bp_id++;
        if (addrs.empty()) {
            replies.push_back(breakpoint_reply(id, false, line, s->have_dbg ? "no code at this line" : "no debug file loaded", -1));
            continue;
        }
        // Only addresses that no source breakpoint holds yet need room. The search includes this
        // list, so entries accepted earlier in the same request are seen too.
        std::vector<uint16_t> fresh;
        for (uint16_t a : addrs) {
            bool known = false;
            for (const auto& [p, l] : s->source_bps)
                for (const Breakpoint& o : l) known |= o.addr == a;
            if (!known) fresh.push_back(a);
        }
        // The line is accepted or refused as a whole: with 15 slots used, a line with two new
        // addresses is turned down rather than placed in part.
        if (used + fresh.size() > static_cast<size_t>(CPU_BREAKPOINTS)) {
            replies.push_back(breakpoint_reply(id, false, line, "at most 16 breakpoint addresses", -1));
            continue;
        }
        used += fresh.size();
        for (uint16_t a : addrs) list.push_back({id, a, b.value("condition", ""), b.value("hitCondition", ""), 0});
        replies.push_back(breakpoint_reply(id, true, actual, "", addrs[0]));
    }
    install_breakpoints(s);
    respond(s, req, {{"breakpoints", replies}});
}

void set_address_breakpoints(Session* s, const json& req, const json& args, bool by_function)
{
    std::vector<Breakpoint>& list = by_function ? s->function_bps : s->instruction_bps;
    list.clear();
    size_t used = slots_used(s, &list);
    json replies = json::array();
    for (const json& b : args.value("breakpoints", json::array())) {
        const int id = s->next_bp_id++;
        long addr = -1;
        // A function name is looked up in the debug file first, then among the monitor's symbols,
        // and last read as an expression, so "$0600" works as a name too.
        if (by_function) {
            const std::string name = b.value("name", "");
            addr = s->have_dbg ? debug_info_symbol(&s->dbg, name) : -1;
            if (addr < 0) {
                const Symbol* sym = symbol_for_name(machine_monitor(s->m), s->m, name.c_str());
                if (sym) addr = sym->addr;
                else if (!evaluate_number(s, name, &addr)) addr = -1;
            }
        } else {
            // The reset to -1 matters because a failed address_of can leave a number in addr. The
            // offset wraps within 64 KB: $FFFE plus 4 gives $0002.
            if (!address_of(s, b.value("instructionReference", json()), &addr)) addr = -1;
            else addr = (addr + b.value("offset", 0)) & 0xFFFF;
        }
        if (addr < 0) {
            replies.push_back(breakpoint_reply(id, false, 0, "unknown symbol or address", -1));
            continue;
        }
        if (used + 1 > static_cast<size_t>(CPU_BREAKPOINTS)) {
            replies.push_back(breakpoint_reply(id, false, 0, "at most 16 breakpoint addresses", -1));
            continue;
        }
        ++used;
        list.push_back({id, static_cast<uint16_t>(addr), b.value("condition", ""), b.value("hitCondition", ""), 0});
        replies.push_back(breakpoint_reply(id, true, 0, "", addr));
    }
    install_breakpoints(s);
    respond(s, req, {{"breakpoints", replies}});
}

// Tells the client which optional requests and arguments it may use. Each entry needs its
// counterpart in handle or in the breakpoint code, so the two have to change together.
json capabilities()
{
    return {{"supportsConfigurationDoneRequest", true},
            {"supportsFunctionBreakpoints", true},
            {"supportsConditionalBreakpoints", true},
            {"supportsHitConditionalBreakpoints", true},
            {"supportsDataBreakpoints", true},
            {"supportsInstructionBreakpoints", true},
            {"supportsDisassembleRequest", true},
            {"supportsReadMemoryRequest", true},
            {"supportsWriteMemoryRequest", true},
            {"supportsSteppingGranularity", true},
            {"supportsRestartRequest", true},
            {"supportsEvaluateForHovers", true},
            {"supportsTerminateRequest", true}};
}

// Prepares the session but starts nothing; configurationDone does that. The first file that fails
// refuses the request and ends it, while what was loaded before it stays in place.
void launch_or_attach(Session* s, const json& req, const json& args)
{
    const std::string dbg = args.value("debugFile", "");
    if (!dbg.empty()) {
        std::string why;
        if (!load_debug_file(s, dbg, &why)) {
            refuse(s, req, "Unable to read the debug file " + why);
            return;
        }
    }
    // Media as on the command line: a snapshot replaces the machine, a tape is loaded with
    // CLOAD"" typed for it, disks go into drives 0-3 in order.
    Machine* m = s->m;
    const std::string snapshot = args.value("snapshot", "");
    if (!snapshot.empty() && !snapshot_load(m, snapshot.c_str())) {
        refuse(s, req, "Unable to load the snapshot " + snapshot);
        return;
    }
    json disks = args.value("disk", json());
    // A single name is wrapped in an array so that both forms take the same path. Entries that are
    // not strings are skipped without using up a drive, and those after the fourth disk are
    // ignored.
    if (disks.is_string()) disks = json::array({disks});
    if (disks.is_array()) {
        int drive = 0;
        for (const json& d : disks) {
            if (!d.is_string() || drive > 3) continue;
            const std::string path = d.get<std::string>();
            if (!disk_insert(m, path.c_str(), drive++)) {
                refuse(s, req, "Unable to insert the disk " + path);
                return;
            }
        }
    }
    const std::string tape = args.value("tape", "");
    if (!tape.empty()) {
        if (!tape_insert(m, tape.c_str())) {
            refuse(s, req, "Unable to insert the tape " + tape);
            return;
        }
        if (m->type != MACH_TELESTRAT) key_queue_append(m, "CLOAD\"\"\r");
    }
    s->stop_on_entry = args.value("stopOnEntry", false);
    // Without the argument the current setting is kept, whereas stopOnEntry falls back to false.
    s->warp = args.value("warp", s->warp);
    respond(s, req);
}

void evaluate(Session* s, const json& req, const json& args)
{
    const std::string expr = args.value("expression", "");
    // A C variable by name first, in the stopped function or the globals (an editor's hover
    // over "x" means the C x, not the X register).
    for (int ref : {VARS_LOCALS, VARS_GLOBALS})
        for (const json& var : variables(s, ref))
            if (var.value("name", "") == expr) {
                respond(s, req, {{"result", var["value"]}, {"variablesReference", 0}});
                return;
            }
    long v = 0;
    if (evaluate_number(s, expr, &v)) {
        char b[48];
        // The hexadecimal part is cut to 16 bits and the decimal part is not: -2 shows as "$FFFE
        // (-2)".
        std::snprintf(b, sizeof b, "$%04lX (%ld)", v & 0xFFFF, v);
        respond(s, req, {{"result", b}, {"variablesReference", 0}});
        return;
    }
    // Only text typed in the debug console may fall through to the monitor. A hover or a watch is
    // refused here, since running it as a command could change the machine.
    if (args.value("context", "") != "repl") {
        refuse(s, req, "not an expression: " + expr);
        return;
    }
    // Anything else typed in the debug console is a monitor command.
    MonitorState* ms = machine_monitor(s->m);
    // The console's total keeps counting while the stored lines are limited, so the difference
    // tells how many lines the command printed, capped at what is still stored. If the total goes
    // from 100 to 103, the last three lines are the answer.
    const uint64_t before = ms->console.total;
    if (mon_command(ms, s->m, expr.c_str(), nullptr)) s->quit = true;
    // Makes the CPU's slots match the client's lists again after the command, which may have
    // changed them.
    install_breakpoints(s);
    std::string text;
    const uint64_t added = std::min<uint64_t>(ms->console.total - before, ms->console.lines.size());
    for (size_t i = ms->console.lines.size() - added; i < ms->console.lines.size(); ++i) text += ms->console.lines[i] + "\n";
    if (!text.empty()) text.pop_back();
    respond(s, req, {{"result", text}, {"variablesReference", 0}});
}

void read_memory(Session* s, const json& req, const json& args)
{
    long addr = 0;
    if (!address_of(s, args.value("memoryReference", json()), &addr)) {
        refuse(s, req, "unknown memory reference");
        return;
    }
    addr += args.value("offset", 0L);
    // The count is limited to 64 KB and the read stops at the end of the address space. 32 bytes
    // asked for at $FFF0 give 16 bytes, with the other 16 reported as unreadable.
    const long count = std::clamp(args.value("count", 0L), 0L, 0x10000L);
    std::vector<uint8_t> bytes;
    for (long i = 0; i < count && addr + i <= 0xFFFF && addr + i >= 0; ++i) bytes.push_back(mon_read(s->m, static_cast<uint16_t>(addr + i)));
    respond(s, req, {{"address", "0x" + hex4(static_cast<unsigned>(addr)).substr(1)}, {"data", base64(bytes)}, {"unreadableBytes", count - static_cast<long>(bytes.size())}});
}

void write_memory(Session* s, const json& req, const json& args)
{
    long addr = 0;
    std::vector<uint8_t> bytes;
    if (!address_of(s, args.value("memoryReference", json()), &addr) || !unbase64(args.value("data", ""), &bytes)) {
        refuse(s, req, "unknown memory reference or data");
        return;
    }
    addr += args.value("offset", 0L);
    long n = 0;
    // Stops at the end of memory without failing the request; the client learns from bytesWritten
    // how much was stored.
    for (; n < static_cast<long>(bytes.size()) && addr + n <= 0xFFFF && addr + n >= 0; ++n)
        cpu_write(&s->m->cpu, static_cast<uint16_t>(addr + n), bytes[static_cast<size_t>(n)]);
    respond(s, req, {{"bytesWritten", n}});
}

void disassemble_request(Session* s, const json& req, const json& args)
{
    long addr = 0;
    if (!address_of(s, args.value("memoryReference", json()), &addr)) {
        refuse(s, req, "unknown memory reference");
        return;
    }
    addr += args.value("offset", 0L);
    const long count = std::clamp(args.value("instructionCount", 0L), 0L, 4096L);
    // A negative instruction offset starts that many bytes earlier, which is close enough for
    // a listing that the client scrolls.
    addr += args.value("instructionOffset", 0L);
    // The start wraps into 16 bits, and disassemble then moves it on by the length of each
    // instruction, so the address of the current one is saved first.
    uint16_t a = static_cast<uint16_t>(addr & 0xFFFF);
    json list = json::array();
    MonitorState* ms = machine_monitor(s->m);
    for (long i = 0; i < count; ++i) {
        const uint16_t at = a;
        int wrapped = 0;
        const std::string text = disassemble(ms, s->m, &a, &wrapped, 1);
        json ins = {{"address", "0x" + hex4(at).substr(1)}, {"instruction", text}};
        const DebugLine* l = s->have_dbg ? debug_info_line_at(&s->dbg, at) : nullptr;
        if (l) {
            ins["location"] = source_of(s, l->file);
            ins["line"] = l->line;
        }
        list.push_back(ins);
        if (wrapped) break;
    }
    respond(s, req, {{"instructions", list}});
}

void handle(Session* s, const json& req)
{
    const std::string cmd = req.value("command", "");
    const json args = req.contains("arguments") && req["arguments"].is_object() ? req["arguments"] : json::object();
    Machine* m = s->m;
    // Taken before the request is carried out. A machine that is not configured yet counts as
    // stopped whatever its run state.
    const bool is_stopped = m->run_state != RUN_EMULATING || !s->configured;
    if (cmd == "initialize") {
        respond(s, req, capabilities());
        event(s, "initialized");
    } else if (cmd == "launch" || cmd == "attach") {
        launch_or_attach(s, req, args);
    } else if (cmd == "configurationDone") {
        // The response goes out before the stopped event, so the client sees the request finished
        // first; pause and the stepping requests keep the same order.
        respond(s, req);
        s->configured = true;
        if (s->stop_on_entry) stopped(s, "entry");
        else resume(s);
    } else if (cmd == "setBreakpoints") {
        set_source_breakpoints(s, req, args);
    } else if (cmd == "setFunctionBreakpoints") {
        set_address_breakpoints(s, req, args, true);
    } else if (cmd == "setInstructionBreakpoints") {
        set_address_breakpoints(s, req, args, false);
    } else if (cmd == "setExceptionBreakpoints") {
        respond(s, req, {{"breakpoints", json::array()}});
    } else if (cmd == "dataBreakpointInfo") {
        long addr = -1;
        const std::string name = args.value("name", "");
        for (int ref : {VARS_LOCALS, VARS_GLOBALS})
            for (const json& v : variables(s, ref))
                if (v.value("name", "") == name && v.contains("memoryReference")) address_of(s, v["memoryReference"], &addr);
        if (addr < 0 && !evaluate_number(s, name, &addr)) addr = -1;
        // The dataId is the address as text, such as "$0400", which setDataBreakpoints turns back
        // into a number with address_of. A null id tells the client that no data breakpoint is
        // possible.
        if (addr < 0) respond(s, req, {{"dataId", nullptr}, {"description", "not a memory address"}});
        else respond(s, req, {{"dataId", hex4(static_cast<unsigned>(addr))}, {"description", name + " at " + hex4(static_cast<unsigned>(addr))}, {"accessTypes", {"write", "read", "readWrite"}}});
    } else if (cmd == "setDataBreakpoints") {
        s->data_bps.clear();
        json replies = json::array();
        for (const json& b : args.value("breakpoints", json::array())) {
            long addr = -1;
            const bool ok = address_of(s, b.value("dataId", json()), &addr) && s->data_bps.size() < static_cast<size_t>(CPU_BREAKPOINTS);
            const std::string access = b.value("accessType", "write");
            // An access type other than "read" and "readWrite" counts as a write, which is also
            // the default.
            if (ok) s->data_bps.push_back({static_cast<uint16_t>(addr), static_cast<uint8_t>(access == "read" ? MBP_READ : access == "readWrite" ? MBP_READ | MBP_WRITE : MBP_WRITE)});
            replies.push_back({{"id", s->next_bp_id++}, {"verified", ok}});
        }
        install_breakpoints(s);
        respond(s, req, {{"breakpoints", replies}});
    } else if (cmd == "threads") {
        // The 6502 is presented as a single thread; the id has to match the threadId sent by
        // stopped.
        respond(s, req, {{"threads", json::array({{{"id", 1}, {"name", "6502"}}})}});
    } else if (cmd == "pause") {
        respond(s, req);
        if (!is_stopped) stopped(s, "pause");
    } else if (cmd == "continue") {
        respond(s, req, {{"allThreadsContinued", true}});
        if (m->run_state == RUN_MONITOR) {
            emu_step(m);   // off the breakpoint it stands on
            resume(s);
        }
    } else if (cmd == "next" || cmd == "stepIn" || cmd == "stepOut" || cmd == "stepBack") {
        if (!is_stopped || cmd == "stepBack") {
            refuse(s, req, cmd == "stepBack" ? "stepping back is not supported" : "not stopped");
            return;
        }
        respond(s, req);
        // Instruction granularity matters for next and stepIn; stepOut runs to the routine's
        // return whatever the granularity.
        if (args.value("granularity", "") == "instruction" && cmd != "stepOut") {
            if (cmd == "next" && mon_read(m, here(m)) == 0x20) step_over_call(s);
            else step_one(s);
        } else if (cmd == "stepOut") {
            step_out(s);
        } else {
            step_line(s, cmd == "stepIn");
        }
        stopped(s, "step");
    } else if (cmd == "restart") {
        respond(s, req);
        reset_key(m, 0);
        if (s->stop_on_entry) stopped(s, "entry");
        else resume(s);
    } else if (cmd == "stackTrace") {
        const json frames = stack_frames(s);
        respond(s, req, {{"stackFrames", frames}, {"totalFrames", frames.size()}});
    } else if (cmd == "scopes") {
        json scopes = json::array({{{"name", "Registers"}, {"variablesReference", VARS_REGISTERS}, {"expensive", false}}});
        if (s->have_dbg) {
            scopes.push_back({{"name", "Locals"}, {"presentationHint", "locals"}, {"variablesReference", VARS_LOCALS}, {"expensive", false}});
            scopes.push_back({{"name", "Globals"}, {"variablesReference", VARS_GLOBALS}, {"expensive", false}});
        }
        scopes.push_back({{"name", "VIA"}, {"variablesReference", VARS_VIA}, {"expensive", false}});
        scopes.push_back({{"name", "AY"}, {"variablesReference", VARS_AY}, {"expensive", false}});
        respond(s, req, {{"scopes", scopes}});
    } else if (cmd == "variables") {
        respond(s, req, {{"variables", variables(s, args.value("variablesReference", 0))}});
    } else if (cmd == "evaluate") {
        evaluate(s, req, args);
    } else if (cmd == "readMemory") {
        read_memory(s, req, args);
    } else if (cmd == "writeMemory") {
        write_memory(s, req, args);
    } else if (cmd == "disassemble") {
        disassemble_request(s, req, args);
    } else if (cmd == "source") {
        refuse(s, req, "sources are read from their files");
    } else if (cmd == "disconnect" || cmd == "terminate") {
        respond(s, req);
        s->quit = true;
    } else {
        refuse(s, req, "unknown request '" + cmd + "'");
    }
}

// Reads and answers every whole message that has come. Returns 0 once the client has gone.
int serve(Session* s, int timeout_ms)
{
    if (!dap_pump(&s->conn, timeout_ms)) return 0;
    std::string body, error;
    for (;;) {
        // One read may bring several messages or part of one. The loop answers the complete ones
        // and leaves an unfinished one in the reader for the next call.
        const int r = dap_next(&s->conn.reader, &body, &error);
        if (r == DAP_NEED_MORE) break;
        if (r == DAP_BAD) {
            std::fprintf(stderr, "velmarune: debug client dropped: %s\n", error.c_str());
            refuse(s, json(), error);
            dap_drop(&s->conn);
            return 0;
        }
        // Exceptions are turned off for parsing, so malformed JSON comes back as a discarded value
        // and is refused below, and the connection stays open.
        const json req = json::parse(body, nullptr, false);
        if (req.is_discarded() || !req.is_object() || req.value("type", "") != "request" || !req.contains("command") || !req["command"].is_string()) {
            refuse(s, req.is_object() ? req : json(), "not a request");
            continue;
        }
        try {
            handle(s, req);
        } catch (const json::exception& e) {
            // An argument of the wrong type: the request fails, the session goes on.
            refuse(s, req, std::string("bad arguments: ") + e.what());
        }
        if (s->quit) break;
    }
    dap_pump(&s->conn, 0);
    return 1;
}

// A stop in the frame run: the client's breakpoint (when its condition and hit count hold), a
// data breakpoint, or anything else that stops the 6502.
void after_stop(Session* s, uint64_t console_before)
{
    Machine* m = s->m;
    const uint16_t at = here(m);
    // What the stop printed on the monitor's console (the break message).
    const MonitorState* ms = machine_monitor(m);
    // Takes the console lines printed since the mark from dap_frame_begin, capped at what the
    // console still stores.
    const uint64_t added = std::min<uint64_t>(ms->console.total - console_before, ms->console.lines.size());
    std::string message;
    for (size_t i = ms->console.lines.size() - added; i < ms->console.lines.size(); ++i)
        message += (message.empty() ? "" : "\n") + ms->console.lines[i];
    bool ours = false;
    for (int i = 0; i < CPU_BREAKPOINTS; ++i) ours |= m->cpu.bp_enabled && m->cpu.bp_addr[i] == at;
    // A data breakpoint is recognised by the monitor's message, so this text has to match what the
    // monitor prints. It is tested first, because the PC may happen to stand on an ordinary
    // breakpoint as well.
    if (message.find("Break on") != std::string::npos) {
        stopped(s, "data breakpoint", message);
    } else if (ours) {
        if (breakpoint_stops(s, at)) {
            stopped(s, "breakpoint");
        } else {
            // The breakpoint's condition or hit count does not hold. One instruction takes the PC
            // off the address before emulation goes on, otherwise it would stop there again at
            // once.
            emu_step(m);
            resume(s);
        }
    } else {
        stopped(s, "exception", message.empty() ? "stopped" : message);
    }
}

} // namespace

struct DapServer {
    Session s;
};

// Closes the connection before the session that holds it is deleted. A null pointer is accepted.
void DapServerFree::operator()(DapServer* d) const
{
    if (!d) return;
    dap_close(&d->s.conn);
    delete d;
}

// The counterpart of the loop in dap_open: names ending in ".dbg" are loaded there and the others
// are returned here for the monitor. The ending is compared with case, so "GAME.DBG" goes to the
// monitor.
std::vector<std::string> dap_other_symbol_files(const std::vector<std::string>& files)
{
    std::vector<std::string> out;
    for (const std::string& f : files)
        if (!is_debug_file(f)) out.push_back(f);
    return out;
}

// Returns null only when the port cannot be listened on. A debug file that fails to load is
// reported on standard error and the server still opens. If several are given, the last one that
// loads is the one used.
DapServerPtr dap_open(Machine* m, const StartupOptions* o, std::string* error)
{
    DapServerPtr d(new DapServer);
    Session& s = d->s;
    s.m = m;
    s.o = o;
    for (const std::string& f : o->symbol_files) {
        if (!is_debug_file(f)) continue;
        std::string why;
        if (!load_debug_file(&s, f, &why)) std::fprintf(stderr, "velmarune: Unable to read the debug file %s\n", why.c_str());
    }
    if (o->dap_stdio) {
        dap_use_stdio(&s.conn);
    } else {
        int port = 0;
        if (!dap_listen(&s.conn, o->dap_port, &port, error)) return nullptr;
        s.port = port;
        std::fprintf(stderr, "velmarune: debug adapter listening on 127.0.0.1:%d\n", port);
    }
    return d;
}

// Returns 0 when the caller should end its loop: after a quit, or once the client on standard
// input is gone.
int dap_serve(DapServer* d, int timeout_ms)
{
    Session& s = d->s;
    // The client went away without a disconnect, or was dropped for what it sent: on standard
    // input nothing more can come; a socket waits for the next client while the emulation goes
    // on.
    if (!serve(&s, timeout_ms) && s.conn.stdio) return 0;
    return !s.quit;
}

int dap_may_run(const DapServer* d) { return d->s.configured; }
int dap_listening_port(const DapServer* d) { return d->s.port; }
int dap_warp(const DapServer* d) { return d->s.warp; }

// The returned mark belongs to the dap_frame_end call after the same frame; it separates what a
// stop printed from older console output.
uint64_t dap_frame_begin(DapServer* d) { return machine_monitor(d->s.m)->console.total; }

void dap_frame_end(DapServer* d, uint64_t mark, int frame_done)
{
    Session& s = d->s;
    if (frame_done) ++s.frames_done;
    if (s.m->run_state == RUN_MONITOR && s.configured) after_stop(&s, mark);
}

// Announces the end of the program but leaves the connection open and quit unset, so the client
// can still send requests until it disconnects.
void dap_run_over(DapServer* d)
{
    Session& s = d->s;
    event(&s, "terminated");
    event(&s, "exited", {{"exitCode", 0}});
    dap_pump(&s.conn, 0);
}

int dap_run(Machine* m, const StartupOptions* o)
{
    host_hooks_defaults(&m->host);
    // The debug files are ours; the monitor reads the other symbol files.
    StartupOptions start = *o;
    // The copy goes to the machine's start-up without the debug files, while dap_open receives the
    // original options and picks them out.
    start.symbol_files = dap_other_symbol_files(o->symbol_files);
    if (!startup_machine(m, &start)) {
        shutdown_all(m);
        return 1;
    }
    std::string error;
    DapServerPtr d = dap_open(m, o, &error);
    if (!d) {
        std::fprintf(stderr, "velmarune: Unable to listen for a debugger on %s\n", error.c_str());
        shutdown_all(m);
        return 1;
    }
    Session& s = d->s;
    m->host.context = &s;
    m->host.print = print_to_client;
    m->run_state = RUN_MONITOR;   // until configurationDone
    auto next_frame = std::chrono::steady_clock::now();
    bool over = false;
    for (;;) {
        const bool running = dap_may_run(d.get()) && m->run_state == RUN_EMULATING;
        // While running, messages are only polled so that frames are not held up; when stopped,
        // waiting up to 20 ms keeps the loop from spinning.
        if (!dap_serve(d.get(), running ? 0 : 20)) break;
        if (!dap_may_run(d.get()) || m->run_state != RUN_EMULATING || over) continue;
        // A negative limit means no limit. The test comes before the frame, so a limit of 0 runs
        // none.
        if (o->frames >= 0 && s.frames_done >= o->frames) {
            // Nothing more runs; the client disconnects.
            dap_run_over(d.get());
            over = true;
            continue;
        }
        const uint64_t mark = dap_frame_begin(d.get());
        dap_frame_end(d.get(), mark, run_one_frame(m));
        if (!dap_warp(d.get())) {
            // The target moves by a fixed step from the last target, not from the present time, so
            // small delays even out. When 60 ms behind, frames run without sleeping until they
            // catch up; more than 200 ms behind, as after a long stop in the debugger, the target
            // is set to now and the lost time is dropped.
            next_frame += std::chrono::microseconds(FRAME_US);
            const auto now = std::chrono::steady_clock::now();
            if (next_frame > now) std::this_thread::sleep_until(next_frame);
            else if (now - next_frame > std::chrono::milliseconds(200)) next_frame = now;
        }
    }
    d.reset();
    shutdown_all(m);
    m->host.context = nullptr;
    return 0;
}
