// libFuzzer target for the tape loaders: arbitrary bytes go to the TAP/ORT/WAV loader, the
// WAV converter, the block extraction and the block lister, and whatever loads is played,
// rewound and read by the turbo helpers for a while.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tape/tape_image.h"
#include "tape/tape_stream.h"
#include "tape/tape_wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TapeImage t;
    tape_init(&t);
    const char* message = nullptr;
    std::vector<TapeBlock> blocks;
    if (tape_load_bytes(&t, data, size, "fuzz.tap", &message)) {
        tape_list_blocks(&t, &blocks);
        TapeStream s;
        tape_stream_init(&s);
        tape_stream_rewind(&t, &s);
        uint8_t v = 0;
        for (int i = 0; i < 4000 && s.tape_eot <= 2; i++) {
            tape_stream_play(&t, &s, 1 + (i * 37) % 450);
            if (i % 500 == 250) tape_stream_motor(&t, &s, 0);
            if (i % 500 == 260) tape_stream_motor(&t, &s, 1);
            if (i % 700 == 0 && tape_stream_in_tap(&t, &s)) {
                tape_turbo_getsync(&t, &s);
                tape_turbo_readbyte(&t, &s, &v);
            }
        }
        tape_stream_rewind(&t, &s);
        while (tape_turbo_readbyte(&t, &s, &v)) {
        }
        tape_stream_at_end(&t, &s);
    }
    char status[64];
    tape_status_text(&t, 1, status, sizeof status);
    tape_free(&t);
    tape_free(&t);

    std::vector<uint8_t> ort;
    tape_wav_to_ort(data, size, &ort);
    ort.assign(data, data + size);
    tape_extract_blocks(&ort, TAPE_BITS_EACH_CYCLE);
    tape_extract_blocks(&ort, TAPE_BITS_CYCLE_PAIRS);
    tape_list_tap_blocks(data, size, &blocks);
    tape_detect_signature(data, size);
    return 0;
}
