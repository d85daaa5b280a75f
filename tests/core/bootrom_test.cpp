// The free boot ROM built from firmware/bootrom.s: its size, vectors, the fixed key-wait entry
// that the typed-text path relies on, and the texts it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* kRomPath = VM_BINARY_DIR "/firmware/velmarune.rom";
constexpr uint32_t kRomBase = 0xC000;
constexpr size_t kRomSize = 16384;

class BootRom : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(kRomPath, std::ios::binary);
        if (!in) GTEST_SKIP() << "missing " << kRomPath;
        rom.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Byte at a CPU address in $C000-$FFFF; 0 outside the image so a short file fails cleanly.
    uint8_t at(uint32_t addr) const {
        uint32_t off = addr - kRomBase;
        return addr >= kRomBase && off < rom.size() ? static_cast<uint8_t>(rom[off]) : 0;
    }
    uint16_t word(uint32_t addr) const { return static_cast<uint16_t>(at(addr) | at(addr + 1) << 8); }
    bool contains(const std::string& text) const {
        return std::search(rom.begin(), rom.end(), text.begin(), text.end()) != rom.end();
    }
    std::vector<char> rom;
};

TEST_F(BootRom, FillsC000ToFFFF) { EXPECT_EQ(rom.size(), kRomSize); }

TEST_F(BootRom, VectorsPointAtTheirHandlers) {
    struct Case { const char* name; uint32_t vector; uint8_t first_opcode; };
    const Case cases[] = {
        {"NMI", 0xFFFA, 0x78},    // restarts like RESET: SEI
        {"RESET", 0xFFFC, 0x78},  // SEI
        {"IRQ", 0xFFFE, 0x48},    // PHA, saving registers first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t target = word(c.vector);
        EXPECT_GE(target, kRomBase);
        EXPECT_LT(target, 0xFFFAu);
        EXPECT_EQ(at(target), c.first_opcode);
    }
}

TEST_F(BootRom, KeyWaitSitsAtEB78AndContinuesAtEB88) {
    // $EB78: JSR to the matrix poll, then BCC back to $EB78 while no key is down.
    EXPECT_EQ(at(0xEB78), 0x20);
    EXPECT_GE(word(0xEB79), kRomBase);
    EXPECT_EQ(at(0xEB7B), 0x90);
    EXPECT_EQ(at(0xEB7C), 0xFB);
    // Then on to $EB88 (the typed-text entry), which first stores the code in A.
    EXPECT_EQ(at(0xEB7D), 0x4C);
    EXPECT_EQ(word(0xEB7E), 0xEB88);
    EXPECT_EQ(at(0xEB88), 0x85);
}

TEST_F(BootRom, ShowsVersionAndNamesTheMissingRom) {
    EXPECT_TRUE(contains(std::string("Velmarune ") + VM_VERSION + '\0'));
    EXPECT_TRUE(contains("No Oric ROM was found."));
    EXPECT_TRUE(contains("roms/basic11b.rom"));
}

}  // namespace
