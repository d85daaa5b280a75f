// ld65's debug files: lines to addresses and back, scopes, C symbols, and files that are none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "monitor/debug_info.h"

namespace {

// A hand-written file in ld65's layout: records may name spans and segments written later.
const char* DBG = "version\tmajor=2,minor=0\n"
                  "info\tcsym=3,file=2,line=4,mod=1,scope=2,seg=2,span=5,sym=3,type=1\n"
                  "csym\tid=0,name=\"f\",scope=1,type=0,sc=ext,sym=1\n"
                  "csym\tid=1,name=\"n\",scope=1,type=0,sc=auto,offs=2\n"
                  "csym\tid=2,name=\"k\",scope=1,type=0,sc=auto,offs=-4\n"
                  "file\tid=0,name=\"src/prog.c\",size=10,mtime=0x1,mod=0\n"
                  "file\tid=1,name=\"prog.s\",size=10,mtime=0x1,mod=0\n"
                  "line\tid=0,file=0,line=3,type=1,span=1\n"
                  "line\tid=1,file=0,line=4,type=1,span=2+4\n"
                  "line\tid=2,file=1,line=40,span=3\n"
                  "line\tid=3,file=0,line=9,type=1,span=77\n"
                  "scope\tid=0,name=\"\",mod=0,size=20,span=0\n"
                  "scope\tid=1,name=\"_f\",mod=0,type=scope,size=12,parent=0,sym=1,span=0\n"
                  "seg\tid=0,name=\"CODE\",start=0x000500,size=0x0100,addrsize=absolute,type=ro\n"
                  "seg\tid=1,name=\"ZEROPAGE\",start=0x0000E2,size=0x001A,addrsize=zeropage,type=rw\n"
                  "span\tid=0,seg=0,start=0,size=12\n"
                  "span\tid=1,seg=0,start=0,size=3\n"
                  "span\tid=2,seg=0,start=3,size=4\n"
                  "span\tid=3,seg=0,start=3,size=2\n"
                  "span\tid=4,seg=0,start=10,size=2\n"
                  "sym\tid=0,name=\"_g\",addrsize=absolute,size=1,scope=0,def=1,val=0x600,seg=0,type=lab\n"
                  "sym\tid=1,name=\"_f\",addrsize=absolute,size=12,scope=0,def=2,val=0x500,seg=0,type=lab\n"
                  "sym\tid=2,name=\"_h\",addrsize=absolute,scope=0,ref=3,type=imp\n";

// The expected numbers follow from DBG: CODE starts at 0x500, so a span's first address is 0x500
// plus its start, and it covers size bytes from there. One parsed DebugInfo serves all the checks,
// which is why the parse is asserted before anything is asked of it.
TEST(DebugInfo, LinesAddressesScopesAndSymbols)
{
    DebugInfo d;
    std::string error;
    ASSERT_EQ(debug_info_parse(&d, DBG, std::strlen(DBG), &error), 1) << error;
    // The stored name is src/prog.c, and a longer path ending in it finds id 0. The line queries
    // below pass that 0 as their file.
    EXPECT_EQ(debug_info_file(&d, "/home/me/src/prog.c"), 0);
    EXPECT_EQ(debug_info_file(&d, "other.c"), -1);

    int actual = 0;
    EXPECT_EQ(debug_info_line_addresses(&d, 0, 4, &actual), (std::vector<uint16_t>{0x503, 0x50A}));
    EXPECT_EQ(actual, 4);
    // A line without code takes the next one that has some.
    EXPECT_EQ(debug_info_line_addresses(&d, 0, 1, &actual), (std::vector<uint16_t>{0x500}));
    EXPECT_EQ(actual, 3);
    EXPECT_TRUE(debug_info_line_addresses(&d, 0, 50, &actual).empty());
    // A span that names no segment is passed over.
    EXPECT_TRUE(debug_info_line_addresses(&d, 0, 9, &actual).empty() || actual != 9);

    // C lines before the assembly line that covers the same bytes.
    ASSERT_NE(debug_info_line_at(&d, 0x504), nullptr);
    EXPECT_EQ(debug_info_line_at(&d, 0x504)->line, 4);
    // 0x5FF is the last byte of CODE, but no line's span reaches it.
    EXPECT_EQ(debug_info_line_at(&d, 0x5FF), nullptr);
    EXPECT_NE(debug_info_line_start(&d, 0x503, 1), nullptr);
    EXPECT_NE(debug_info_line_start(&d, 0x503, 0), nullptr);
    EXPECT_EQ(debug_info_line_start(&d, 0x504, 1), nullptr);

    // Scopes 0 and 1 share span 0, offsets 0 to 11, so offset 5 is in both. The inner one wins,
    // the one with parent=0.
    EXPECT_EQ(debug_info_scope_at(&d, 0x505), 1);
    // The lowest automatic offset sets the size: offs=-4 makes 4 bytes, and offs=2 adds nothing.
    EXPECT_EQ(d.scopes[1].locals_size, 4);
    EXPECT_EQ(d.zeropage_start, 0xE2);
    EXPECT_EQ(debug_info_symbol(&d, "g"), 0x600);
    EXPECT_EQ(debug_info_symbol(&d, "_f"), 0x500);
    EXPECT_EQ(debug_info_symbol(&d, "h"), -1);   // an import has no value here
    ASSERT_EQ(d.csyms.size(), 3u);
    EXPECT_TRUE(d.csyms[2].automatic);
    EXPECT_EQ(d.csyms[2].offset, -4);
    EXPECT_EQ(d.csyms[0].sym, 1);
}

TEST(DebugInfo, RefusesWhatIsNotADebugFile)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "no version line"},
        {"sym\tid=0\n", "no version line"},
        {"version\tmajor=2\nline\n", "line 2: no fields"},
        {"version\tmajor=2\nline\tid=0,file\n", "line 2: a field"},
        {"version\tmajor=2\nfile\tid=0,name=\"open\n", "line 2: a field"},
    };
    for (const auto& c : cases) {
        DebugInfo d;
        std::string error;
        EXPECT_EQ(debug_info_parse(&d, c.text, std::strlen(c.text), &error), 0) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    }
}

} // namespace
