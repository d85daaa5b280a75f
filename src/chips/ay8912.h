#pragma once
// AY-3-8912 programmable sound generator, its CPU bus and the Oric's keyboard column port.
//
// Registers (R15 does not exist on this chip; reads of it give 0; bits a register does not
// hold read back as 0):
//   R0/R1, R2/R3, R4/R5  tone period of channels A, B, C (12 bits: fine byte, coarse nibble)
//   R6                   noise period (5 bits): the noise register shifts every 16 × R6 cycles
//   R7                   mixer: bits 0-2 tone off A-C, bits 3-5 noise off A-C, bit 6 port A output
//   R8-R10               channel amplitude (bits 0-3) or envelope mode (bit 4)
//   R11/R12              envelope period (16 bits)
//   R13                  envelope shape (bits 0-3); every write restarts the envelope
//   R14                  I/O port A: on the Oric the keyboard column select, active low
//
// Bus: `bus_ctrl` bit 0 is BC1, bit 1 is BDIR; ay_bus_update acts on them: 3 latches the
// register number from the data bus, 2 writes the selected register, 1 drives the selected
// register's value onto the data bus, 0 leaves the bus alone. The data bus is the VIA's port A.
//
// Clocking: the emulation thread calls ay_tick with the cycles that have passed (cycle stamp for
// queued writes, keyboard rescan countdown): per instruction while the rescan countdown runs,
// otherwise for a run of instructions at once, always before the CPU's next access to the chip.
// The tone, noise and envelope generators advance one step per CPU cycle (998400 Hz) inside
// ay_generate.
//
// Sound: everything runs on the emulation thread. While the sound output is on (someone takes
// the samples: the audio device, a recording), register writes and tape-noise edges wait in
// `write_queue` and `tape_queue`, each stamped with its CPU cycle, and ay_render_samples makes
// the samples of the time since the last call (ay_samples_due of them), applying each write
// at its sample: the front end does so once per frame and hands the samples on (to the audio
// device's ring, which its callback only drains, and to a recorder). With the output off the
// writes are applied at once and no sample is made.
//
// Hooks (each receives the chip first; a null hook is skipped):
//   bus_port_output             the byte the VIA drives on port A (DDRA AND ORA)
//   bus_drive_port              the AY drives the VIA's port A input pins (mask, bits)
//   on_kbd_rescan               recompute the keyboard sense line, 3 cycles after a write of
//                               R14 or a change of R7 bit 6
//
// Saved state: the CPU side and the generator (up to tape_level) are what a snapshot holds;
// the hooks, the device settings and the sound stream after them are not.
#include <cstdint>
#include <type_traits>

struct Machine;

constexpr int AY_NUM_REGS = 15;                  // R0-R14
constexpr int AY_WRITE_QUEUE_SIZE = 24576;
constexpr int AY_TAPE_QUEUE_SIZE = 2048;
constexpr int AY_QUEUE_CATCHUP = 150;            // more writes left after a buffer: apply all
constexpr int AY_AUDIO_MAX_FRAMES = 2048;        // frames generated per audio callback at most
constexpr int AY_KBD_RESCAN_CYCLES = 3;
constexpr int AY_DEFAULT_RATE = 44100;
constexpr int32_t AY_CYCLES_PER_SECOND_X1024 = 1022361600;  // 998400 cycles per second × 1024
constexpr int AY_ENVELOPE_STEPS = 33;            // longest shape: 32 volume steps and a jump

constexpr uint16_t AY_VOLUME_TABLE[16] = {0,    128,  207,  309,  480,   809,   1231,  2277,
                                          2586, 4469, 6170, 7610, 9711, 11817, 14100, 16383};

// Envelope shapes by R13 AND 15. A step with bit 7 set is a jump: the position becomes its
// low 7 bits. Every jump lands on a volume step.
extern const uint8_t AY_ENVELOPE_SHAPES[16][AY_ENVELOPE_STEPS];

struct AyWrite {
    uint32_t time;   // CPU cycles since the start of the audio buffer being produced
    uint8_t reg;
    uint8_t value;
};

struct AyTapeEvent {
    uint32_t time;
    uint8_t level;   // 0 or 1
};

struct Ay8912 {
    // --- Saved: the CPU side ----------------------------------------------------------------
    uint8_t bus_ctrl;             // bit 0 BC1, bit 1 BDIR
    uint8_t reg_sel;
    uint8_t regs[16];             // R0-R14 as the CPU reads them; regs[15] stays 0
    int kbd_rescan_delay;         // cycles until the keyboard sense line is recomputed
    uint8_t ay_port_a_value;      // what the AY last put on VIA port A (0xFF once released)
    uint8_t ay_port_a_driven;     // the AY's value, not a joystick's, is on the port A pins

    // --- Saved: the generator ---------------------------------------------------------------
    uint8_t snd_regs[16];         // R0-R13 as applied to the generator
    uint32_t tone_period[3];      // cycles
    uint32_t noise_period;
    uint32_t env_period;
    uint8_t tone_off[3];
    uint8_t noise_off[3];
    uint16_t amplitude[3];
    uint16_t changed;             // bits of the channels whose mixer setting changed
    uint32_t tone_count[3];
    uint32_t tone_bit[3];
    int32_t chan_out[3];          // each channel's level after the last ay_generate
    uint32_t noise_count;
    uint32_t noise_lfsr;          // 17 bits
    uint32_t noise_bit;
    uint32_t env_count;
    uint32_t env_pos;
    uint8_t env_shape;            // index into AY_ENVELOPE_SHAPES
    int16_t out_sample;
    int16_t tape_level;           // 0 or 8192

    // --- Rebuilt, never saved: the owner and hooks (ay_bind and the machine's wiring) -------
    Machine* machine;
    uint8_t (*bus_port_output)(Ay8912*);
    void (*bus_drive_port)(Ay8912*, uint8_t mask, uint8_t bits);
    void (*on_kbd_rescan)(Ay8912*);

    // --- Not saved: the output device and sound settings. ay_reset keeps them.
    int32_t audio_step;           // CPU cycles per output sample × 1024
    int16_t audio_silence_base;   // −32768 until a device is opened
    int audio_buffer_frames;      // the device's buffer size in frames
    int dcadjust;                 // "dcadjust": remove the DC offset of each buffer
    int sound_loop;               // "soundloopon": VIA PB7 heard through the tape-noise path
    int tape_noise_on;            // tape noise heard (tape-noise option, not turbo TAP loading)
    int sound_on;                 // the AY's sound output: writes are queued for the samples

    // --- Not saved: the sound stream's time bases and queues, counted from the start of the
    // samples rendered next.
    uint32_t emu_time;            // CPU cycles ticked since then
    int64_t gen_acc;              // CPU cycles × 1024 of the sample being rendered
    uint32_t gen_last;            // CPU cycle the generator has reached

    int write_count;
    int tape_count;
    AyWrite write_queue[AY_WRITE_QUEUE_SIZE];
    AyTapeEvent tape_queue[AY_TAPE_QUEUE_SIZE];
};
// Where the saved sections end and the rebuilt tail begins.
inline constexpr auto AY_UNSAVED_FROM = &Ay8912::machine;
static_assert(std::is_trivially_copyable_v<Ay8912>, "a snapshot or the monitor copies the chip whole");

// Binds the chip to its owner; nothing else changes (the wiring installs the hooks).
void ay_bind(Ay8912* ay, Machine* machine);
// Set-up: binds the machine and resets the chip. Hooks, device settings and the sound output
// state are kept; a record that has never been given a device format gets the no-device
// defaults (44100 Hz step, silence base −32768, 2048-frame buffers).
void ay_init(Ay8912* ay, Machine* machine);
// Clears the chip, generator, queues and time bases (machine set-up).
void ay_reset(Ay8912* ay);
// The host opened a device: `rate` samples per second, its silence byte, its buffer size.
// Returns 0 (and changes nothing) for a rate or buffer size that is not positive.
int ay_set_audio_format(Ay8912* ay, int rate, int silence, int buffer_frames);

// Helpers for the port wiring: set one bus line (the caller then runs ay_bus_update).
inline void ay_set_bc1(Ay8912* ay, int on) { ay->bus_ctrl = uint8_t((ay->bus_ctrl & 2) | (on ? 1 : 0)); }
inline void ay_set_bdir(Ay8912* ay, int on) { ay->bus_ctrl = uint8_t((ay->bus_ctrl & 1) | (on ? 2 : 0)); }
// Act on the bus lines in `bus_ctrl`.
void ay_bus_update(Ay8912* ay);
// A CPU write of register `reg` (any number; only R0-R14 exist).
void ay_write_reg(Ay8912* ay, int reg, uint8_t value);

// Per instruction: counts the keyboard rescan delay down and advances the cycle stamp.
void ay_kbd_rescan_countdown(Ay8912* ay, unsigned cycles);
inline void ay_tick(Ay8912* ay, unsigned cycles) {
    if (ay->kbd_rescan_delay != 0) ay_kbd_rescan_countdown(ay, cycles);
    ay->emu_time += cycles;
}

// Sound output on or off. Off applies the queued writes; on restarts the stream (empty
// queues, time bases at 0).
void ay_set_output(Ay8912* ay, int on);
// Applies every queued register write to the generator now and empties the queue.
void ay_flush_writes(Ay8912* ay);
// A tape-noise level change (tape input edge, or VIA PB7 with the sound loop on).
void ay_queue_tape(Ay8912* ay, int level);

// Generator.
void ay_apply_write(Ay8912* ay, int reg, uint8_t value);
void ay_generate(Ay8912* ay, uint32_t cycles);
// The samples whose time lies within the cycles ticked since the last render (at most
// AY_AUDIO_MAX_FRAMES).
int ay_samples_due(const Ay8912* ay);
// What a front end (and a recorder) calls after each frame: renders the samples due, at most
// `max_frames`, as stereo frames of signed 16-bit samples into out_stereo and, if `mono` is
// not null, once per frame into mono. The cycles ticked beyond the last sample count towards
// the next call, so that the samples keep in step with the emulated time. Returns the frames.
int ay_render_due(Ay8912* ay, int16_t* out_stereo, int max_frames, int16_t* mono = nullptr);
// Renders `frames` stereo frames as an audio buffer of that size is filled (at most
// AY_AUDIO_MAX_FRAMES and the device buffer size are generated; any rest holds the last one),
// whatever the time ticked; the cycles ticked from then on count from the next sample's time.
// Writes stamped later than the last sample wait for the next call. Returns the frames
// generated.
int ay_render_samples(Ay8912* ay, int16_t* out_stereo, int frames, int16_t* mono = nullptr);
