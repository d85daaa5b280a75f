#pragma once
// The body shared by the disk loaders' libFuzzer targets: arbitrary bytes are loaded; whatever
// loads is listed track by track and read through the WD1793 (every sector, read address, read
// track), or for a Pravetz image turned into nibble tracks and folded back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/wd1793.h"

using DiskLoader = int (*)(DiskImage*, const uint8_t*, size_t, const char*, std::string*);

// Loads the bytes with one loader; a Pravetz image is turned into nibble tracks and folded
// back, any other image is saved again and read through the WD1793.
inline int fuzz_disk(const uint8_t* data, size_t size, DiskLoader load, bool pravetz)
{
    auto img = std::make_unique<DiskImage>();
    disk_image_init(img.get());
    std::string error;
    if (!load(img.get(), data, size, "fuzz.dsk", &error)) return 0;
    if (pravetz) {
        auto nib = std::make_unique<PravetzTracks>();
        nib->volume = PRAVETZ_VOLUME;
        pravetz_nibblize(img.get(), nib.get());
        nib->tracks[size % PRAVETZ_TRACKS][size % PRAVETZ_TRACK_BYTES] = data[0];
        nib->tracks_written = 1;
        pravetz_flush(nib.get(), img.get());
        return 0;
    }
    std::vector<uint8_t> saved;
    disk_save_bytes(img.get(), &saved);
    Fdc1793 f{};
    fdc_init(&f);
    const uint32_t tracks = img->num_tracks, sides = img->num_sides;
    fdc_insert(&f, 0, std::move(img));
    for (uint32_t s = 0; s < sides && s < 2; ++s) {
        f.side = uint8_t(s);
        for (uint32_t t = 0; t < tracks && t < 4; ++t) {
            f.head_track = f.track = uint8_t(t);
            for (uint8_t cmd : {uint8_t(0xC0), uint8_t(0xE0), uint8_t(0x90), uint8_t(0xB0)}) {
                f.sector = 0;
                fdc_write(&f, 0, cmd);
                // From one event of the chip to the next: a search may take five revolutions.
                for (int c = 0; c < 1200000 && (fdc_peek(&f, 0) & FDC_ST_BUSY);) {
                    const int q = fdc_quiet_cycles(&f);
                    fdc_clock(&f, q);
                    c += q;
                    if (fdc_peek(&f, 0) & FDC_ST_DRQ) {
                        if (cmd >= 0xA0 && cmd < 0xC0) fdc_write(&f, 3, uint8_t(c));
                        else fdc_read(&f, 3);
                    }
                }
            }
        }
    }
    return 0;
}
