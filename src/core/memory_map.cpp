#include "core/memory_map.h"

#include "core/clocked_devices.h"
#include "core/machine.h"
#include "expansions/ch376.h"
#include "expansions/twilighte.h"

namespace {

constexpr uint16_t IO_PAGE = 0x0300;

inline Machine* mach(Cpu6502* cpu) { return cpu->machine; }

// The cycle of its instruction a VIA access falls in, counted back from the end: the last one
// (1) for most accesses the I/O page sees, earlier ones as the core says (rmw_read): the read
// of a read-modify-write instruction two cycles before the write of its result and its write
// of the old value one cycle before, the un-carried read of a page-crossing indexed read one
// cycle before the real one.
constexpr unsigned LAST_CYCLE = 1;

inline unsigned access_cycle(const Machine* m)
{
    return LAST_CYCLE + m->cpu.rmw_read;
}

// The VIAs are clocked lazily: bring them up to the access's cycle before the CPU looks at one,
// and work out its next event again after the access.
// D: the clocked device's row (DEV_VIA, or DEV_VIA2 for the Telestrat's second VIA).
template <int D> uint8_t io_via_read(Machine* m, uint16_t a)
{
    device_sync_to<D>(m, access_cycle(m));
    const uint8_t v = via_read(D == DEV_VIA2 ? &m->via2 : &m->via, a & 15);
    device_retime<D>(m);
    return v;
}

template <int D> void io_via_write(Machine* m, uint16_t a, uint8_t v)
{
    device_sync_to<D>(m, access_cycle(m));
    via_write(D == DEV_VIA2 ? &m->via2 : &m->via, a & 15, v);
    device_retime<D>(m);
}

inline uint8_t via1_read(Machine* m, uint16_t a) { return io_via_read<DEV_VIA>(m, a); }
inline void via1_write(Machine* m, uint16_t a, uint8_t v) { io_via_write<DEV_VIA>(m, a, v); }
inline uint8_t via2_read(Machine* m, uint16_t a) { return io_via_read<DEV_VIA2>(m, a); }
inline void via2_write(Machine* m, uint16_t a, uint8_t v) { io_via_write<DEV_VIA2>(m, a, v); }

inline bool in_io(uint16_t a) { return (a & 0xFF00) == IO_PAGE; }

// The serial card comes first in the I/O page of every map but the Pravetz 8D's.
inline bool serial_at(const Machine* m, uint16_t a) { return serial_claims(&m->serial, a); }

// The CH376: $0340 data, $0341 command and status, while it is enabled.
inline bool in_ch376(const Machine* m, uint16_t a) { return (a == 0x0340 || a == 0x0341) && m->ch376; }

uint8_t ch376_read(Machine* m, uint16_t a)
{
    return a == 0x0341 ? ch376_read_command(m->ch376.get()) : ch376_read_data(m->ch376.get());
}

void ch376_write(Machine* m, uint16_t a, uint8_t v)
{
    if (a == 0x0341) ch376_write_command(m->ch376.get(), v);
    else ch376_write_data(m->ch376.get(), v);
}

// What every map does with the I/O page addresses its interface leaves alone: the CH376 at its
// two addresses, and the main VIA everywhere else (its registers repeat every 16 bytes).
uint8_t io_common_read(Machine* m, uint16_t a)
{
    if (in_ch376(m, a)) return ch376_read(m, a);
    return via1_read(m, a);
}

void io_common_write(Machine* m, uint16_t a, uint8_t v)
{
    if (in_ch376(m, a)) return ch376_write(m, a, v);
    via1_write(m, a, v);
}

// The Twilighte board's addresses in the I/O page: its port chip at $0320-$032F (registers at
// $0320-$0323) and its two registers at $0342-$0343.
inline bool in_twilighte(uint16_t a) { return (a >= 0x0320 && a <= 0x032F) || a == 0x0342 || a == 0x0343; }

// RAM of the 64 KB machines and of the 16 KB Oric-1 (which repeats its RAM four times).
template <bool K16> inline uint8_t& ram(Machine* m, uint16_t a)
{
    return m->mem[K16 ? (a & 0x3FFF) : a];
}

inline bool in_glyphs(const UlaState& u, unsigned offset)
{
    return offset - u.glyph_lo[0] < 0x800u || offset - u.glyph_lo[1] < 0x800u;
}

// Every RAM write a handler makes goes through here: counted by the page marks, as a write
// through the page table is, so that the ULA knows when the picture's memory has changed.
inline void store(Machine* m, uint16_t a, unsigned offset, uint8_t v)
{
    m->mem[offset] = v;
    cpu_count_marked(&m->cpu, a);
}

template <bool K16> inline void ram_write(Machine* m, uint16_t a, uint8_t v)
{
    store(m, a, K16 ? (a & 0x3FFFu) : a, v);
}

// --- No disk interface ---------------------------------------------------------------------
// Only the 64 KB machines know the Twilighte board.
template <bool K16> inline TwilighteBoard* board(Machine* m)
{
    return K16 ? nullptr : m->twilighte.get();
}

template <bool K16> uint8_t read_oric(Cpu6502* cpu, uint16_t a)
{
    Machine* m = mach(cpu);
    TwilighteBoard* b = board<K16>(m);
    if (in_io(a)) {
        if (serial_at(m, a)) return serial_card_read(m, a);
        if (b && !in_ch376(m, a) && in_twilighte(a)) return twilighte_read_reg(b, a);
        return io_common_read(m, a);
    }
    if (m->romdis || a < 0xC000) return ram<K16>(m, a);
    if (b) return twilighte_read(b, uint16_t(a - 0xC000));
    return m->rom[a - 0xC000];
}

template <bool K16> void write_oric(Cpu6502* cpu, uint16_t a, uint8_t v)
{
    Machine* m = mach(cpu);
    TwilighteBoard* b = board<K16>(m);
    if (a >= 0xC000) {
        // Through the board, and into the RAM beneath it as well.
        if (b) {
            twilighte_write(b, uint16_t(a - 0xC000), v);
            ram_write<K16>(m, a, v);
        } else if (m->romdis) {
            ram_write<K16>(m, a, v);
        }
        return;
    }
    if (in_io(a)) {
        if (serial_at(m, a)) return serial_card_write(m, a, v);
        if (b && !in_ch376(m, a) && in_twilighte(a)) return twilighte_write_reg(b, a, v);
        return io_common_write(m, a, v);
    }
    ram_write<K16>(m, a, v);
}

// --- Microdisc -------------------------------------------------------------------------------
template <bool K16> uint8_t read_microdisc(Cpu6502* cpu, uint16_t a)
{
    Machine* m = mach(cpu);
    // The I/O page first: the disk routines poll it, and no ROM lies there.
    if (in_io(a)) {
        if (serial_at(m, a)) return serial_card_read(m, a);
        if (a == 0x0318 || (a >= 0x0310 && a <= 0x0314)) return mdisc_read(m, a);
        return io_common_read(m, a);
    }
    if (m->romdis) {
        if (a >= 0xE000 && m->disk.eprom) return m->disk.mdisc_rom[a - 0xE000];
    } else if (a >= 0xC000) {
        return m->rom[a - 0xC000];
    }
    return ram<K16>(m, a);
}

template <bool K16> void write_microdisc(Cpu6502* cpu, uint16_t a, uint8_t v)
{
    Machine* m = mach(cpu);
    if (m->romdis) {
        if (a >= 0xE000 && m->disk.eprom) return;
    } else if (a >= 0xC000) {
        return;
    }
    if (!in_io(a)) { ram_write<K16>(m, a, v); return; }
    if (serial_at(m, a)) return serial_card_write(m, a, v);
    if (a >= 0x0310 && a <= 0x031B) return mdisc_write(m, a, v);
    io_common_write(m, a, v);
}

// --- Jasmin ----------------------------------------------------------------------------------
template <bool K16> uint8_t read_jasmin(Cpu6502* cpu, uint16_t a)
{
    Machine* m = mach(cpu);
    if (!m->disk.overlay) {
        if (m->romdis) {
            if (a >= 0xF800) return m->disk.jasmin_rom[a - 0xF800];
        } else if (a >= 0xC000) {
            return m->rom[a - 0xC000];
        }
    }
    if (!in_io(a)) return ram<K16>(m, a);
    if (serial_at(m, a)) return serial_card_read(m, a);
    if (a >= 0x03F4) return jasmin_read(m, a);
    return io_common_read(m, a);
}

template <bool K16> void write_jasmin(Cpu6502* cpu, uint16_t a, uint8_t v)
{
    Machine* m = mach(cpu);
    if (!m->disk.overlay && a >= (m->romdis ? 0xF800 : 0xC000)) return;
    if (!in_io(a)) { ram_write<K16>(m, a, v); return; }
    if (serial_at(m, a)) return serial_card_write(m, a, v);
    if (a >= 0x03F4) return jasmin_write(m, a, v);
    io_common_write(m, a, v);
}

// --- BD500 -----------------------------------------------------------------------------------
template <bool K16> uint8_t read_bd500(Cpu6502* cpu, uint16_t a)
{
    Machine* m = mach(cpu);
    if (m->romdis) {
        if (a >= 0xE000 && m->disk.rom_enable) return m->disk.bd500_rom[a - 0xE000];
    } else if (a >= 0xC000) {
        return m->rom[a - 0xC000];
    }
    if (!in_io(a)) return ram<K16>(m, a);
    if (serial_at(m, a)) return serial_card_read(m, a);
    if (a >= 0x0310 && a <= 0x0323) return bd500_read(m, a);
    return io_common_read(m, a);
}

template <bool K16> void write_bd500(Cpu6502* cpu, uint16_t a, uint8_t v)
{
    Machine* m = mach(cpu);
    if (a >= 0xC000 && (!m->romdis || m->disk.rom_enable)) return;
    if (!in_io(a)) { ram_write<K16>(m, a, v); return; }
    if (serial_at(m, a)) return serial_card_write(m, a, v);
    if (a >= 0x0310 && a <= 0x0323) return bd500_write(m, a, v);
    io_common_write(m, a, v);
}

} // namespace

uint8_t mem_read_oric(Cpu6502* c, uint16_t a) { return read_oric<false>(c, a); }
void mem_write_oric(Cpu6502* c, uint16_t a, uint8_t v) { write_oric<false>(c, a, v); }
uint8_t mem_read_oric16(Cpu6502* c, uint16_t a) { return read_oric<true>(c, a); }
void mem_write_oric16(Cpu6502* c, uint16_t a, uint8_t v) { write_oric<true>(c, a, v); }
uint8_t mem_read_microdisc(Cpu6502* c, uint16_t a) { return read_microdisc<false>(c, a); }
void mem_write_microdisc(Cpu6502* c, uint16_t a, uint8_t v) { write_microdisc<false>(c, a, v); }
uint8_t mem_read_microdisc16(Cpu6502* c, uint16_t a) { return read_microdisc<true>(c, a); }
void mem_write_microdisc16(Cpu6502* c, uint16_t a, uint8_t v) { write_microdisc<true>(c, a, v); }
uint8_t mem_read_jasmin(Cpu6502* c, uint16_t a) { return read_jasmin<false>(c, a); }
void mem_write_jasmin(Cpu6502* c, uint16_t a, uint8_t v) { write_jasmin<false>(c, a, v); }
uint8_t mem_read_jasmin16(Cpu6502* c, uint16_t a) { return read_jasmin<true>(c, a); }
void mem_write_jasmin16(Cpu6502* c, uint16_t a, uint8_t v) { write_jasmin<true>(c, a, v); }
uint8_t mem_read_bd500(Cpu6502* c, uint16_t a) { return read_bd500<false>(c, a); }
void mem_write_bd500(Cpu6502* c, uint16_t a, uint8_t v) { write_bd500<false>(c, a, v); }
uint8_t mem_read_bd500_16(Cpu6502* c, uint16_t a) { return read_bd500<true>(c, a); }
void mem_write_bd500_16(Cpu6502* c, uint16_t a, uint8_t v) { write_bd500<true>(c, a, v); }

// --- Pravetz 8D with its controller ------------------------------------------------------------
// $0310-$031F belong to the serial card instead of the controller while the controller's
// extension page is $0100.
inline bool pravetz_serial(const Machine* m) { return m->serial.fitted && m->disk.pravetz_ext == 0x0100; }

uint8_t mem_read_pravetz(Cpu6502* cpu, uint16_t a)
{
    Machine* m = mach(cpu);
    if (in_io(a)) {
        if (a < 0x0310) return via1_read(m, a);
        if (a < 0x0320) return pravetz_serial(m) ? serial_card_read(m, a) : pravetz_read(m, a);
        if (m->disk.pravetz_rom_loaded)
            return m->disk.pravetz_rom[(m->disk.pravetz_ext + (a - 0x0300)) & 0x1FF];
    }
    if (a < 0xC000 || m->disk.pravetz_ovram) return m->mem[a];
    return m->rom[a - 0xC000];
}

void mem_write_pravetz(Cpu6502* cpu, uint16_t a, uint8_t v)
{
    Machine* m = mach(cpu);
    // RAM behind the ROM and behind the I/O page is always written.
    store(m, a, a, v);
    if (!in_io(a)) return;
    if (a < 0x0310) return via1_write(m, a, v);
    if (a < 0x0320) return pravetz_serial(m) ? serial_card_write(m, a, v) : pravetz_write(m, a, v);
    if (a >= 0x0380 && a <= 0x0383) pravetz_write(m, a, v);
}

// --- Telestrat ---------------------------------------------------------------------------------
uint8_t mem_read_telestrat(Cpu6502* cpu, uint16_t a)
{
    Machine* m = mach(cpu);
    if (!in_io(a)) return a < 0xC000 ? m->mem[a] : m->rom[a - 0xC000];
    if (a >= 0x0310 && a <= 0x031F) {
        // The Telestrat's own ACIA.
        if (a >= 0x031C) return serial_card_read(m, a);
        if (a <= 0x0314 || a == 0x0318) return mdisc_read(m, a);
        return via1_read(m, a);
    }
    if (a >= 0x0320 && a <= 0x032F) return via2_read(m, a);
    if (in_ch376(m, a)) return ch376_read(m, a);
    return via1_read(m, a);
}

void mem_write_telestrat(Cpu6502* cpu, uint16_t a, uint8_t v)
{
    Machine* m = mach(cpu);
    if (a >= 0xC000) {
        if (m->tele_bank_kind == 0) m->rom[a - 0xC000] = v;
        return;
    }
    if (!in_io(a)) { store(m, a, a, v); return; }
    if (a >= 0x0310 && a <= 0x031B) return mdisc_write(m, a, v);
    if (a >= 0x031C && a <= 0x031F) return serial_card_write(m, a, v);
    if (a >= 0x0320 && a <= 0x032F) return via2_write(m, a, v);
    if (a >= 0x0340 && a <= 0x034F && m->ch376_enabled) {
        if (in_ch376(m, a)) ch376_write(m, a, v);
        return;
    }
    via1_write(m, a, v);
}

uint8_t mem_read_lightpen(Cpu6502* cpu, uint16_t a)
{
    Machine* m = mach(cpu);
    if (a == 0x03E0) return m->lightpen_x;
    if (a == 0x03E1) return m->lightpen_y;
    return m->lightpen_saved_read ? m->lightpen_saved_read(cpu, a) : 0;
}

// --- Installation ------------------------------------------------------------------------------
void mem_map_install(Machine* m)
{
    const bool k16 = m->type == MACH_ORIC1_16K;
    MemReadFn r = mem_read_oric;
    MemWriteFn w = mem_write_oric;
    if (m->type == MACH_TELESTRAT) {
        r = mem_read_telestrat;
        w = mem_write_telestrat;
    } else {
        switch (m->drive_type) {
        case DRV_JASMIN:
            r = k16 ? mem_read_jasmin16 : mem_read_jasmin;
            w = k16 ? mem_write_jasmin16 : mem_write_jasmin;
            break;
        case DRV_MICRODISC:
            r = k16 ? mem_read_microdisc16 : mem_read_microdisc;
            w = k16 ? mem_write_microdisc16 : mem_write_microdisc;
            break;
        case DRV_BD500:
            r = k16 ? mem_read_bd500_16 : mem_read_bd500;
            w = k16 ? mem_write_bd500_16 : mem_write_bd500;
            break;
        case DRV_PRAVETZ:
            r = mem_read_pravetz;
            w = mem_write_pravetz;
            break;
        default:
            r = k16 ? mem_read_oric16 : mem_read_oric;
            w = k16 ? mem_write_oric16 : mem_write_oric;
            break;
        }
    }
    m->cpu.read = r;
    m->cpu.write = w;
    m->lightpen_saved_read = r;
    if (m->opt.lightpen) m->cpu.read = mem_read_lightpen;
    mem_map_refresh(m);
}

void mem_update_rom_active(Machine* m)
{
    switch (m->type == MACH_TELESTRAT ? -1 : m->drive_type) {
    case -1: m->rom_active = m->tele_bank_kind == 1; break;
    case DRV_JASMIN: m->rom_active = !m->disk.overlay && !m->romdis; break;
    case DRV_PRAVETZ: m->rom_active = !m->disk.pravetz_ovram; break;
    default: m->rom_active = !m->romdis; break;
    }
}

void mem_map_refresh(Machine* m)
{
    Cpu6502* c = &m->cpu;
    cpu_clear_pages(c);
    for (uint8_t& mark : c->write_marks) mark = 0;
    mem_update_rom_active(m);
    if (!m->mem) return;
    const bool k16 = m->type == MACH_ORIC1_16K;
    // What $C000-$FFFF shows for reads (null: the handler decides) and whether writes reach RAM.
    const uint8_t* high_read = nullptr;
    bool high_ram_read = false, high_ram_write = false;
    if (m->twilighte_enabled) {
        // The board's banks go through the handler.
    } else if (m->type == MACH_TELESTRAT) {
        high_read = m->rom;
        high_ram_write = m->tele_bank_kind == 0;
    } else {
        switch (m->drive_type) {
        case DRV_NONE:
            if (m->romdis) high_ram_read = high_ram_write = true;
            else high_read = m->rom;
            break;
        case DRV_PRAVETZ:
            // Writes always land in the RAM behind the ROM.
            high_ram_write = true;
            if (m->disk.pravetz_ovram) high_ram_read = true;
            else high_read = m->rom;
            break;
        case DRV_JASMIN:
            // The overlay lays RAM over the whole ROM area, for reads and writes alike.
            if (m->disk.overlay) high_ram_read = high_ram_write = true;
            else if (!m->romdis) high_read = m->rom;
            break;
        default:
            if (!m->romdis) high_read = m->rom;
            // With the interface's ROM in view the handler decides page by page.
            break;
        }
    }
    for (int p = 0; p < 256; ++p) {
        if (p == 0x03) continue;
        uint8_t* ramp = m->mem + ((k16 ? (p & 0x3F) : p) << 8);
        // Writes to the picture's memory are counted for the ULA (1; 3 for the character sets),
        // through the page table and by the handlers alike.
        const unsigned phys = static_cast<unsigned>(ramp - m->mem);
        const bool picture = phys + 0xFF >= m->ula.video_lo && phys < m->ula.video_hi;
        const bool glyphs = in_glyphs(m->ula, phys) || in_glyphs(m->ula, phys + 0xFF);
        c->write_marks[p] = picture ? (glyphs ? 3 : 1) : 0;
        if (p < 0xC0) {
            c->read_page[p] = ramp;
            c->write_page[p] = ramp;
        } else {
            if (high_read) c->read_page[p] = const_cast<uint8_t*>(high_read) + ((p - 0xC0) << 8);
            else if (high_ram_read) c->read_page[p] = ramp;
            if (m->type == MACH_TELESTRAT) {
                if (high_ram_write) c->write_page[p] = m->rom + ((p - 0xC0) << 8);
            } else if (high_ram_write) {
                c->write_page[p] = ramp;
            }
        }
        // A marked page's writes go the counting way.
        if (c->write_marks[p]) {
            c->marked_page[p] = c->write_page[p];
            c->write_page[p] = nullptr;
        }
    }
    // The light pen wrapper only answers in the I/O page, which always goes through the handler.
    mem_refresh_fetch_pages(m);
}

void mem_refresh_fetch_pages(Machine* m)
{
    Cpu6502* c = &m->cpu;
    // The tape traps wait while the Twilighte board is enabled; otherwise an instruction in a
    // page that holds one goes through the frame run's per-instruction checks.
    const bool traps = !m->twilighte_enabled;
    for (int p = 0; p < 256; ++p) c->fetch_page[p] = traps && m->patches.trap_page[p] ? nullptr : c->read_page[p];
    // In those pages the run loop stops only at the trap addresses themselves.
    rom_patches_trap_bits(&m->patches, m->trap_bits);
    c->trap_bits = m->trap_bits;
}

void mem_select_tele_bank(Machine* m)
{
    const TeleBank& b = m->tele_banks[m->tele_bank & 7];
    m->tele_bank_kind = b.kind;
    m->rom = b.mem;
    m->patches = b.patches;   // the fetch pages below follow this bank's traps
    mem_map_refresh(m);
}

void mem_set_lightpen(Machine* m, int on)
{
    if (on) {
        if (m->cpu.read != mem_read_lightpen) {
            m->lightpen_saved_read = m->cpu.read;
            m->cpu.read = mem_read_lightpen;
        }
    } else if (m->cpu.read == mem_read_lightpen) {
        m->cpu.read = m->lightpen_saved_read;
    }
}
