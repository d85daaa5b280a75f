#!/usr/bin/env python3
"""Draws Velmarune's GUI bitmaps and writes the GUI font table.

Everything is drawn here from scratch with the Python standard library alone:

  images/statusbar.bmp            640 x 16   status bar background
  images/disk_*.bmp (5)           18 x 16    drive icons: ejected idle active modified modactive
  images/tape_*.bmp (5)           20 x 16    tape icons: ejected pause play stop record
  images/avirec.bmp               16 x 16    video capture running
  images/gfx_oric1kbd.bmp         640 x 240  on-screen keyboard, Oric-1 and Oric-1 16K
  images/gfx_atmoskbd.bmp         640 x 240  on-screen keyboard, Atmos and Telestrat
  images/gfx_pravetzkbd.bmp       640 x 240  on-screen keyboard, Pravetz 8D
  images/winicon.bmp              32 x 32    window icon
  src/gui/font.cpp                           GUI_FONT, 128 glyphs of 8 x 12 pixels
  src/input/vkbd_rects.inc                   the on-screen keyboards' key rectangles

The BMPs are uncompressed 24-bit, bottom-up, with the pixel rows straight after the
54-byte header, which is the only form the emulator's loader accepts.

The on-screen keyboards' click rectangles come from atmos_keys(), oric1_keys() and
pravetz_keys() below, the same lists that place the keys in the pictures; they are written
to vkbd_rects.inc, which the keyboard code includes: the Atmos and Pravetz tables whole, the
Oric-1 as its differences from the Atmos. `--rects` prints all three tables whole, in the
order of the emulator's 62-entry key tables, and writes nothing.

Usage: scripts/make_images.py [--out DIR] [--font PATH] [--rects-inc PATH] [--preview DIR]
                              [--rects]
"""

import argparse
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------------------------
# GUI font.  Codes 32-126 are drawn below as a sheet, twelve glyphs per block, one text line
# per pixel row; '#' is a lit pixel, the leftmost column is bit 7.  Capitals and digits use
# rows 1-10, lower case starts on row 4, descenders reach row 11, row 0 stays blank.
# ---------------------------------------------------------------------------------------------

FONT_SHEET = [
    #          !        "        #        $        %        &        '        (        )        *        +
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
    "........ ..##.... ##..##.. ........ ...#.... ........ .###.... ..##.... ....##.. .##..... ........ ........",
    "........ ..##.... ##..##.. .##.##.. .#####.. ###..##. ##.##... ..##.... ...##... ..##.... ........ ........",
    "........ ..##.... ##..##.. .##.##.. ##.#.##. #.#.##.. ##.##... ..##.... ..##.... ...##... .##.##.. ..##....",
    "........ ..##.... ........ #######. ##.#.... ###.##.. .###.... ........ ..##.... ...##... ..###... ..##....",
    "........ ..##.... ........ .##.##.. .#####.. ...##... ####.##. ........ ..##.... ...##... #######. ######..",
    "........ ..##.... ........ .##.##.. ...#.##. ..##.... ##.###.. ........ ..##.... ...##... ..###... ..##....",
    "........ ..##.... ........ #######. ...#.##. .##.###. ##..##.. ........ ..##.... ...##... .##.##.. ..##....",
    "........ ........ ........ .##.##.. ##.#.##. .##.#.#. ##..##.. ........ ..##.... ...##... ........ ........",
    "........ ..##.... ........ .##.##.. .#####.. ##..###. ##.####. ........ ...##... ..##.... ........ ........",
    "........ ..##.... ........ ........ ...#.... ........ .###.##. ........ ....##.. .##..... ........ ........",
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
    # ,        -        .        /        0        1        2        3        4        5        6        7
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
    "........ ........ ........ .....##. .#####.. ..##.... .#####.. .#####.. ....##.. #######. ..####.. #######.",
    "........ ........ ........ .....##. ##...##. .###.... ##...##. ##...##. ...###.. ##...... .##..... .....##.",
    "........ ........ ........ ....##.. ##...##. ####.... .....##. .....##. ..####.. ##...... ##...... .....##.",
    "........ ........ ........ ....##.. ##..###. ..##.... .....##. .....##. .##.##.. ######.. ##...... ....##..",
    "........ ######.. ........ ...##... ##.#.##. ..##.... ....##.. ..####.. ##..##.. .....##. ######.. ...##...",
    "........ ........ ........ ..##.... ##.#.##. ..##.... ...##... .....##. #######. .....##. ##...##. ..##....",
    "........ ........ ........ .##..... ###..##. ..##.... ..##.... .....##. ....##.. .....##. ##...##. ..##....",
    "........ ........ ........ .##..... ##...##. ..##.... .##..... .....##. ....##.. .....##. ##...##. ..##....",
    "..##.... ........ ..##.... ##...... ##...##. ..##.... ##...... ##...##. ....##.. ##...##. ##...##. ..##....",
    "..##.... ........ ..##.... ##...... .#####.. ######.. #######. .#####.. ....##.. .#####.. .#####.. ..##....",
    ".##..... ........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
    # 8        9        :        ;        <        =        >        ?        @        A        B        C
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
    ".#####.. .#####.. ........ ........ ........ ........ ........ .#####.. .#####.. .#####.. ######.. .#####..",
    "##...##. ##...##. ........ ........ ....##.. ........ .##..... ##...##. ##...##. ##...##. ##...##. ##...##.",
    "##...##. ##...##. ........ ........ ...##... ........ ..##.... .....##. ##...##. ##...##. ##...##. ##......",
    "##...##. ##...##. ..##.... ..##.... ..##.... ######.. ...##... ....##.. ##.####. ##...##. ##...##. ##......",
    ".#####.. ##...##. ..##.... ..##.... .##..... ........ ....##.. ...##... ##.#.##. #######. ######.. ##......",
    "##...##. .######. ........ ........ ..##.... ######.. ...##... ..##.... ##.#.##. ##...##. ##...##. ##......",
    "##...##. .....##. ........ ........ ...##... ........ ..##.... ..##.... ##.####. ##...##. ##...##. ##......",
    "##...##. .....##. ........ ........ ....##.. ........ .##..... ........ ##...... ##...##. ##...##. ##......",
    "##...##. ....##.. ..##.... ..##.... ........ ........ ........ ..##.... ##...##. ##...##. ##...##. ##...##.",
    ".#####.. .####... ..##.... ..##.... ........ ........ ........ ..##.... .#####.. ##...##. ######.. .#####..",
    "........ ........ ........ .##..... ........ ........ ........ ........ ........ ........ ........ ........",
    # D        E        F        G        H        I        J        K        L        M        N        O
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
    "#####... #######. #######. .#####.. ##...##. .####... ...####. ##...##. ##...... ##...##. ##...##. .#####..",
    "##..##.. ##...... ##...... ##...##. ##...##. ..##.... .....##. ##..##.. ##...... ###.###. ##...##. ##...##.",
    "##...##. ##...... ##...... ##...... ##...##. ..##.... .....##. ##.##... ##...... #######. ###..##. ##...##.",
    "##...##. ##...... ##...... ##...... ##...##. ..##.... .....##. ####.... ##...... ##.#.##. ####.##. ##...##.",
    "##...##. #####... #####... ##..###. #######. ..##.... .....##. ###..... ##...... ##.#.##. ##.####. ##...##.",
    "##...##. ##...... ##...... ##...##. ##...##. ..##.... .....##. ###..... ##...... ##...##. ##..###. ##...##.",
    "##...##. ##...... ##...... ##...##. ##...##. ..##.... .....##. ####.... ##...... ##...##. ##...##. ##...##.",
    "##...##. ##...... ##...... ##...##. ##...##. ..##.... .....##. ##.##... ##...... ##...##. ##...##. ##...##.",
    "##..##.. ##...... ##...... ##...##. ##...##. ..##.... ##...##. ##..##.. ##...... ##...##. ##...##. ##...##.",
    "#####... #######. ##...... .######. ##...##. .####... .#####.. ##...##. #######. ##...##. ##...##. .#####..",
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
    # P        Q        R        S        T        U        V        W        X        Y        Z        [
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
    "######.. .#####.. ######.. .#####.. ######.. ##...##. ##...##. ##...##. ##...##. ##...##. #######. .####...",
    "##...##. ##...##. ##...##. ##...##. ..##.... ##...##. ##...##. ##...##. ##...##. ##...##. .....##. .##.....",
    "##...##. ##...##. ##...##. ##...... ..##.... ##...##. ##...##. ##...##. .##.##.. ##...##. .....##. .##.....",
    "##...##. ##...##. ##...##. ##...... ..##.... ##...##. ##...##. ##...##. .##.##.. .##.##.. ....##.. .##.....",
    "######.. ##...##. ######.. .#####.. ..##.... ##...##. ##...##. ##...##. ..###... ..###... ...##... .##.....",
    "##...... ##...##. ##.##... .....##. ..##.... ##...##. ##...##. ##.#.##. ..###... ..###... ..##.... .##.....",
    "##...... ##...##. ##..##.. .....##. ..##.... ##...##. .##.##.. ##.#.##. .##.##.. ..###... .##..... .##.....",
    "##...... ##.#.##. ##...##. .....##. ..##.... ##...##. .##.##.. #######. .##.##.. ..###... ##...... .##.....",
    "##...... ##..##.. ##...##. ##...##. ..##.... ##...##. ..###... ###.###. ##...##. ..###... ##...... .##.....",
    "##...... .###.##. ##...##. .#####.. ..##.... .#####.. ..###... ##...##. ##...##. ..###... #######. .####...",
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
    # \        ]        ^        _        `        a        b        c        d        e        f        g
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
    "##...... .####... ..###... ........ .##..... ........ ##...... ........ .....##. ........ ...###.. ........",
    "##...... ...##... .##.##.. ........ ..##.... ........ ##...... ........ .....##. ........ ..##.##. ........",
    ".##..... ...##... ##...##. ........ ...##... ........ ##...... ........ .....##. ........ ..##.... ........",
    ".##..... ...##... ........ ........ ........ .#####.. ######.. .#####.. .######. .#####.. ######.. .#####..",
    "..##.... ...##... ........ ........ ........ .....##. ##...##. ##...##. ##...##. ##...##. ..##.... ##...##.",
    "...##... ...##... ........ ........ ........ .######. ##...##. ##...... ##...##. ##...##. ..##.... ##...##.",
    "....##.. ...##... ........ ........ ........ ##...##. ##...##. ##...... ##...##. #######. ..##.... ##...##.",
    "....##.. ...##... ........ ........ ........ ##...##. ##...##. ##...... ##...##. ##...... ..##.... ##...##.",
    ".....##. ...##... ........ ........ ........ ##...##. ##...##. ##...##. ##...##. ##...##. ..##.... .######.",
    ".....##. .####... ........ ........ ........ .######. ######.. .#####.. .######. .#####.. ..##.... .....##.",
    "........ ........ ........ #######. ........ ........ ........ ........ ........ ........ ........ .#####..",
    # h        i        j        k        l        m        n        o        p        q        r        s
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
    "##...... ........ ........ ##...... .###.... ........ ........ ........ ........ ........ ........ ........",
    "##...... ..##.... ....##.. ##...... ..##.... ........ ........ ........ ........ ........ ........ ........",
    "##...... ........ ........ ##...... ..##.... ........ ........ ........ ........ ........ ........ ........",
    "##.###.. .###.... ...###.. ##...##. ..##.... ###.##.. ##.###.. .#####.. ######.. .######. ##.###.. .######.",
    "###..##. ..##.... ....##.. ##..##.. ..##.... #######. ###..##. ##...##. ##...##. ##...##. ###..##. ##......",
    "##...##. ..##.... ....##.. ##.##... ..##.... ##.#.##. ##...##. ##...##. ##...##. ##...##. ##...... ##......",
    "##...##. ..##.... ....##.. ####.... ..##.... ##.#.##. ##...##. ##...##. ##...##. ##...##. ##...... .#####..",
    "##...##. ..##.... ....##.. ##.##... ..##.... ##.#.##. ##...##. ##...##. ##...##. ##...##. ##...... .....##.",
    "##...##. ..##.... ....##.. ##..##.. ..##.... ##.#.##. ##...##. ##...##. ######.. .######. ##...... .....##.",
    "##...##. .####... ##..##.. ##...##. .####... ##.#.##. ##...##. .#####.. ##...... .....##. ##...... ######..",
    "........ ........ .####... ........ ........ ........ ........ ........ ##...... .....##. ........ ........",
    # t        u        v        w        x        y        z        {        |        }        ~
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
    "........ ........ ........ ........ ........ ........ ........ ...###.. ..##.... .###.... .###.##.",
    "..##.... ........ ........ ........ ........ ........ ........ ..##.... ..##.... ...##... ##.###..",
    "..##.... ........ ........ ........ ........ ........ ........ ..##.... ..##.... ...##... ........",
    "######.. ##...##. ##...##. ##...##. ##...##. ##...##. #######. ..##.... ..##.... ...##... ........",
    "..##.... ##...##. ##...##. ##...##. ##...##. ##...##. ....##.. ###..... ..##.... ....###. ........",
    "..##.... ##...##. ##...##. ##...##. .##.##.. ##...##. ...##... ###..... ..##.... ....###. ........",
    "..##.... ##...##. ##...##. ##.#.##. ..###... ##...##. ..##.... ..##.... ..##.... ...##... ........",
    "..##.... ##...##. .##.##.. ##.#.##. .##.##.. ##...##. .##..... ..##.... ..##.... ...##... ........",
    "..##.... ##...##. .##.##.. #######. ##...##. .######. ##...... ..##.... ..##.... ...##... ........",
    "...###.. .######. ..###... .##.##.. ##...##. .....##. #######. ...###.. ..##.... .###.... ........",
    "........ ........ ........ ........ ........ .#####.. ........ ........ ........ ........ ........",
]

# Codes 0-23: frame pieces and small icons used by the panels, menus and status messages.
FONT_FIXED = {
    1: "00 00 00 00 00 1F 1F 18 18 18 18 18",   # frame corner top left
    2: "00 00 00 00 00 FF FF 00 00 00 00 00",   # frame horizontal
    3: "00 00 00 00 00 FF FF 18 18 18 18 18",   # tee, opening down
    4: "00 00 00 00 00 F8 F8 18 18 18 18 18",   # corner top right
    5: "18 18 18 18 18 18 18 18 18 18 18 18",   # frame vertical
    6: "18 18 18 18 18 1F 1F 18 18 18 18 18",   # tee, opening right
    7: "18 18 18 18 18 FF FF 18 18 18 18 18",   # cross
    8: "18 18 18 18 18 F8 F8 18 18 18 18 18",   # tee, opening left
    9: "18 18 18 18 18 1F 1F 00 00 00 00 00",   # corner bottom left
    10: "18 18 18 18 18 FF FF 00 00 00 00 00",  # tee, opening up
    11: "18 18 18 18 18 F8 F8 00 00 00 00 00",  # corner bottom right
    12: "00 00 00 00 00 00 AA 00 00 00 00 00",  # dotted rule (menu separator)
    14: "00 00 06 06 0C 0C 18 D8 F0 70 60 00",  # tick (a toggle that is on)
    15: "00 FF 80 98 A4 A4 98 80 8F 90 FF 00",  # cassette icon, left half
    16: "00 FE 02 32 4A 4A 32 02 E2 12 FE 00",  # cassette icon, right half
    17: "00 00 7C 7C 7C 7C 7C 7C 7C 7C 00 00",  # stop (filled square)
    18: "00 00 60 70 78 7C 7C 78 70 60 00 00",  # play (triangle pointing right)
    19: "00 00 10 10 38 38 7C 7C 00 7C 00 00",  # eject
    20: "7F 40 40 40 43 44 44 43 40 41 41 7F",  # floppy disk icon, left half
    21: "FC 04 04 04 84 44 44 84 04 04 04 FC",  # floppy disk icon, right half
    22: "00 00 00 00 00 00 00 00 00 00 92 00",  # ellipsis
    23: "00 00 00 20 40 FE 40 20 00 00 00 00",  # arrow pointing left (the menus' Back key)
}

FIXED_NAMES = {
    0: "blank", 1: "frame corner top left", 2: "frame horizontal", 3: "tee, opening down",
    4: "frame corner top right", 5: "frame vertical", 6: "tee, opening right", 7: "cross",
    8: "tee, opening left", 9: "frame corner bottom left", 10: "tee, opening up",
    11: "frame corner bottom right", 12: "dotted rule", 13: "blank", 14: "tick",
    15: "cassette, left half", 16: "cassette, right half", 17: "stop", 18: "play",
    19: "eject", 20: "floppy disk, left half", 21: "floppy disk, right half",
    22: "ellipsis", 23: "arrow pointing left", 127: "solid block (cursor)",
}


def build_gui_font():
    """128 glyphs, each a list of 12 row bytes (bit 7 = leftmost pixel)."""
    font = [[0] * 12 for _ in range(128)]
    for code, text in FONT_FIXED.items():
        font[code] = [int(b, 16) for b in text.split()]
    if len(FONT_SHEET) % 12:
        raise ValueError("font sheet: rows must come in blocks of 12")
    code = 32
    for block in range(0, len(FONT_SHEET), 12):
        cells = [row.split(" ") for row in FONT_SHEET[block:block + 12]]
        for i in range(len(cells[0])):
            rows = []
            for r in range(12):
                cell = cells[r][i]
                if len(cell) != 8 or set(cell) - {"#", "."}:
                    raise ValueError("font sheet: bad cell for code %d row %d" % (code, r))
                rows.append(int(cell.replace("#", "1").replace(".", "0"), 2))
            font[code] = rows
            code += 1
    if code != 127:
        raise ValueError("font sheet: %d glyphs instead of 95" % (code - 32))
    font[127] = [0xFF] * 12
    return font


GUI_FONT = build_gui_font()


def write_font_source(path):
    """Writes font.cpp: the table as constexpr bytes, each glyph commented."""
    out = []
    out.append("// GUI_FONT: the GUI's 8 x 12 font, 128 glyphs.")
    out.append("// Generated by scripts/make_images.py from its glyph sheet: change the sheet there and")
    out.append("// run the script again instead of editing these bytes.")
    out.append('#include "gui/font.h"')
    out.append("")
    out.append("constexpr uint8_t GUI_FONT[GUI_FONT_GLYPHS][GUI_FONT_HEIGHT] = {")
    for code, rows in enumerate(GUI_FONT):
        if 32 <= code < 127:
            name = {32: "space", 92: "backslash"}.get(code, "'%c'" % code)
        else:
            name = FIXED_NAMES.get(code, "blank")
        data = ", ".join("0x%02X" % b for b in rows)
        out.append("    {%s},  // %3d %s" % (data, code, name))
    out.append("};")
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(out) + "\n")


# A smaller 5 x 7 face for the keys' word legends and the Cyrillic of the Pravetz keyboard.
SMALL_FONT_ROWS = {
    "A": ".###. #...# #...# ##### #...# #...# #...#",
    "B": "####. #...# #...# ####. #...# #...# ####.",
    "C": ".###. #...# #.... #.... #.... #...# .###.",
    "D": "####. #...# #...# #...# #...# #...# ####.",
    "E": "##### #.... #.... ####. #.... #.... #####",
    "F": "##### #.... #.... ####. #.... #.... #....",
    "G": ".###. #...# #.... #.### #...# #...# .####",
    "H": "#...# #...# #...# ##### #...# #...# #...#",
    "I": ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",
    "J": "..### ...#. ...#. ...#. ...#. #..#. .##..",
    "K": "#...# #..#. #.#.. ##... #.#.. #..#. #...#",
    "L": "#.... #.... #.... #.... #.... #.... #####",
    "M": "#...# ##.## #.#.# #.#.# #...# #...# #...#",
    "N": "#...# #...# ##..# #.#.# #..## #...# #...#",
    "O": ".###. #...# #...# #...# #...# #...# .###.",
    "P": "####. #...# #...# ####. #.... #.... #....",
    "Q": ".###. #...# #...# #...# #.#.# #..#. .##.#",
    "R": "####. #...# #...# ####. #.#.. #..#. #...#",
    "S": ".#### #.... #.... .###. ....# ....# ####.",
    "T": "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",
    "U": "#...# #...# #...# #...# #...# #...# .###.",
    "V": "#...# #...# #...# #...# #...# .#.#. ..#..",
    "W": "#...# #...# #...# #.#.# #.#.# #.#.# .#.#.",
    "X": "#...# #...# .#.#. ..#.. .#.#. #...# #...#",
    "Y": "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#..",
    "Z": "##### ....# ...#. ..#.. .#... #.... #####",
    "0": ".###. #...# #..## #.#.# ##..# #...# .###.",
    "1": "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.",
    "2": ".###. #...# ....# ...#. ..#.. .#... #####",
    "3": "##### ...#. ..#.. ...#. ....# #...# .###.",
    "4": "...#. ..##. .#.#. #..#. ##### ...#. ...#.",
    "5": "##### #.... ####. ....# ....# #...# .###.",
    "6": "..##. .#... #.... ####. #...# #...# .###.",
    "7": "##### ....# ...#. ..#.. .#... .#... .#...",
    "8": ".###. #...# #...# .###. #...# #...# .###.",
    "9": ".###. #...# #...# .#### ....# ...#. .##..",
    "-": "..... ..... ..... ##### ..... ..... .....",
    "/": "....# ....# ...#. ..#.. .#... #.... #....",
    "Б": "##### #.... #.... ####. #...# #...# ####.",
    "Г": "##### #.... #.... #.... #.... #.... #....",
    "Д": "..##. .#.#. .#.#. .#.#. .#.#. ##### #...#",
    "Ж": "#.#.# #.#.# .###. ..#.. .###. #.#.# #.#.#",
    "З": ".###. #...# ....# ..##. ....# #...# .###.",
    "И": "#...# #...# #..## #.#.# ##..# #...# #...#",
    "Й": ".#.#. ..... #...# #..## #.#.# ##..# #...#",
    "Л": "..### .#..# .#..# .#..# .#..# .#..# #...#",
    "П": "##### #...# #...# #...# #...# #...# #...#",
    "У": "#...# #...# #...# .#### ....# #...# .###.",
    "Ф": "..#.. .###. #.#.# #.#.# #.#.# .###. ..#..",
    "Ц": "#..#. #..#. #..#. #..#. #..#. ##### ....#",
    "Ч": "#...# #...# #...# .#### ....# ....# ....#",
    "Ш": "#.#.# #.#.# #.#.# #.#.# #.#.# #.#.# #####",
    "Щ": "#.#.# #.#.# #.#.# #.#.# #.#.# ##### ....#",
    "Ъ": "##... .#... .#... .###. .#..# .#..# .###.",
    "Ь": "#.... #.... #.... ####. #...# #...# ####.",
    "Э": ".###. #...# ....# ..### ....# #...# .###.",
    "Ю": "#..#. #.#.# #.#.# ###.# #.#.# #.#.# #..#.",
    "Я": ".#### #...# #...# .#### ..#.# .#..# #...#",
}
for latin, cyr in (("A", "А"), ("B", "В"), ("E", "Е"), ("K", "К"), ("M", "М"), ("H", "Н"),
                   ("O", "О"), ("P", "Р"), ("C", "С"), ("T", "Т"), ("X", "Х")):
    SMALL_FONT_ROWS[cyr] = SMALL_FONT_ROWS[latin]
SMALL_FONT = {ch: [r for r in rows.split()] for ch, rows in SMALL_FONT_ROWS.items()}

# Glyphs the GUI font lacks but a key legend needs, in the GUI font's 7 x 10 style.
EXTRA_BIG = {
    "£": ["..####.", ".##..##", ".##....", ".##....", "#####..", ".##....", ".##....",
          ".##....", "##....#", "#######"],
}


# ---------------------------------------------------------------------------------------------
# A small RGB canvas with the few drawing operations the pictures need.
# ---------------------------------------------------------------------------------------------

def rgb(hexstr):
    return (int(hexstr[1:3], 16), int(hexstr[3:5], 16), int(hexstr[5:7], 16))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


class Canvas:
    def __init__(self, w, h, colour=(0, 0, 0)):
        self.w, self.h = w, h
        self.px = bytearray(bytes(colour) * (w * h))

    def get(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.px[i:i + 3])

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 3
            self.px[i:i + 3] = bytes(c)

    def blend(self, x, y, c, a):
        if a <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        self.set(x, y, mix(self.get(x, y), c, min(a, 1.0)))

    def rect(self, x, y, w, h, c):
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + w, self.w), min(y + h, self.h)
        if x1 <= x0:
            return
        row = bytes(c) * (x1 - x0)
        for yy in range(y0, y1):
            i = (yy * self.w + x0) * 3
            self.px[i:i + len(row)] = row

    def vgradient(self, x, y, w, h, c0, c1):
        for i in range(h):
            self.rect(x, y + i, w, 1, mix(c0, c1, i / max(h - 1, 1)))

    def frame(self, x, y, w, h, c):
        self.rect(x, y, w, 1, c)
        self.rect(x, y + h - 1, w, 1, c)
        self.rect(x, y, 1, h, c)
        self.rect(x + w - 1, y, 1, h, c)

    def coverage_fill(self, x0, y0, x1, y1, inside, c, alpha=1.0):
        """Fills the pixels of the box whose 4 x 4 sample points fall inside the shape."""
        for y in range(max(int(y0), 0), min(int(y1) + 1, self.h)):
            for x in range(max(int(x0), 0), min(int(x1) + 1, self.w)):
                n = 0
                for sy in range(4):
                    for sx in range(4):
                        if inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4):
                            n += 1
                if n:
                    self.blend(x, y, c, alpha * n / 16)

    def disc(self, cx, cy, r, c, alpha=1.0):
        self.coverage_fill(cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1,
                           lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, c, alpha)

    def ring(self, cx, cy, r0, r1, c):
        self.coverage_fill(cx - r1 - 1, cy - r1 - 1, cx + r1 + 1, cy + r1 + 1,
                           lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1, c)

    def polygon(self, pts, c, alpha=1.0):
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]

        def inside(x, y):
            odd = False
            j = len(pts) - 1
            for i in range(len(pts)):
                (xi, yi), (xj, yj) = pts[i], pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    odd = not odd
                j = i
            return odd
        self.coverage_fill(min(xs), min(ys), max(xs), max(ys), inside, c, alpha)

    def blit(self, src, x, y):
        for yy in range(src.h):
            for xx in range(src.w):
                self.set(x + xx, y + yy, src.get(xx, yy))

    def crop(self, x, y, w, h):
        out = Canvas(w, h)
        for yy in range(h):
            for xx in range(w):
                out.set(xx, yy, self.get(x + xx, y + yy))
        return out

    def scaled(self, k):
        out = Canvas(self.w * k, self.h * k)
        for y in range(self.h):
            for x in range(self.w):
                out.rect(x * k, y * k, k, k, self.get(x, y))
        return out


# ---------------------------------------------------------------------------------------------
# Text.  "big" is the GUI font (7 x 10 capitals), "small" the 5 x 7 face.
# ---------------------------------------------------------------------------------------------

def glyph_rows(ch, face):
    """(rows as strings of '#'/'.', top offset within the 12-row cell, width)."""
    if face == "small":
        return (["....."] * 7 if ch == " " else SMALL_FONT[ch]), 0, 5
    if ch in EXTRA_BIG:
        return EXTRA_BIG[ch], 1, 7
    rows = GUI_FONT[ord(ch)]
    return ["".join("#" if b & (0x80 >> i) else "." for i in range(8)) for b in rows], 0, 7


def text_width(s, face="big", scale=1):
    adv = 6 if face == "small" else 8
    return (len(s) * adv - 1 - (1 if face == "big" else 0)) * scale if s else 0


def draw_text(cv, x, y, s, c, face="big", scale=1, shadow=None):
    """Draws s with its cell top at y (for "big" the capitals start one row lower)."""
    adv = 6 if face == "small" else 8
    if shadow is not None:
        draw_text(cv, x + scale, y + scale, s, shadow, face, scale)
    for n, ch in enumerate(s):
        rows, top, _ = glyph_rows(ch, face)
        for r, row in enumerate(rows):
            for i, p in enumerate(row):
                if p == "#":
                    cv.rect(x + (n * adv + i) * scale, y + (top + r) * scale, scale, scale, c)


def text_height(face="big", scale=1):
    return (7 if face == "small" else 10) * scale


def draw_text_centred(cv, cx, cy, s, c, face="big", scale=1, shadow=None):
    """Centres the capitals' box of s on (cx, cy)."""
    w = text_width(s, face, scale)
    h = text_height(face, scale)
    top = 0 if face == "small" else scale     # the GUI font's capitals start on row 1
    x = int(round(cx - w / 2))
    y = int(round(cy - h / 2)) - top
    draw_text(cv, x, y, s, c, face, scale, shadow)


# ---------------------------------------------------------------------------------------------
# File output: 24-bit BMP (what the emulator loads) and PNG (previews).
# ---------------------------------------------------------------------------------------------

def bmp_bytes(cv):
    stride = (cv.w * 3 + 3) & ~3
    pad = bytes(stride - cv.w * 3)
    rows = []
    for y in range(cv.h - 1, -1, -1):           # bottom row first
        line = bytearray(cv.px[y * cv.w * 3:(y + 1) * cv.w * 3])
        line[0::3], line[2::3] = line[2::3], line[0::3]     # RGB -> BGR
        rows.append(bytes(line) + pad)
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, cv.w, cv.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def png_bytes(cv):
    raw = b"".join(b"\x00" + bytes(cv.px[y * cv.w * 3:(y + 1) * cv.w * 3]) for y in range(cv.h))

    def chunk(tag, body):
        return (struct.pack(">I", len(body)) + tag + body +
                struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", cv.w, cv.h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------------------------------------
# Status bar and its icons.  The emulator draws the speed readout at (0, 466) in white on the
# bar, the video icon at x 516, four drive icons at x 538 + 18 i and the tape icon at x 616,
# all on the bar's top line (y 464).  Without a disk interface, or with no capture running,
# it copies the bar's own pixels back over those places, so the tray under them is plain.
# ---------------------------------------------------------------------------------------------

BAR_W, BAR_H = 640, 16
AVI_X, DISK_X, TAPE_X = 516, 538, 616
READOUT_W = 164
TRAY_X = 510


def make_statusbar():
    cv = Canvas(BAR_W, BAR_H)
    cv.vgradient(0, 0, BAR_W, BAR_H, rgb("#3c3c44"), rgb("#1c1c22"))
    cv.rect(0, 0, BAR_W, 1, rgb("#686874"))
    cv.rect(0, BAR_H - 1, BAR_W, 1, rgb("#0c0c10"))
    # The readout's recess: dark, so that the white digits stand out.
    cv.rect(0, 1, READOUT_W, BAR_H - 2, rgb("#0e0e12"))
    cv.rect(0, 1, READOUT_W, 1, rgb("#060608"))
    cv.rect(READOUT_W, 1, 1, BAR_H - 2, rgb("#54545e"))
    # The icon tray: a vertical gradient only, so every icon place looks the same.
    cv.vgradient(TRAY_X, 1, BAR_W - TRAY_X, BAR_H - 2, rgb("#17171c"), rgb("#22222a"))
    cv.rect(TRAY_X, 1, BAR_W - TRAY_X, 1, rgb("#08080a"))
    cv.rect(TRAY_X - 1, 1, 1, BAR_H - 2, rgb("#08080a"))
    for sx in (AVI_X + 16 + 2, DISK_X + 4 * 18 + 2):       # separators between the groups
        cv.rect(sx, 3, 1, BAR_H - 6, rgb("#3a3a44"))
    # A quiet name plate in the free middle part.
    name = "VELMARUNE"
    mid = (READOUT_W + TRAY_X) // 2
    draw_text_centred(cv, mid, 8, name, rgb("#7a7a88"), "small", shadow=rgb("#101014"))
    for off in (-1, 1):
        ex = mid + off * (text_width(name, "small") // 2 + 10)
        cv.rect(ex - 2, 7, 4, 2, rgb("#c02820"))
    return cv


def icon_base(bar, x, w):
    return bar.crop(x, 0, w, BAR_H)


def make_disk_icon(bar, state):
    """state: ejected, idle, active, modified or modactive."""
    cv = icon_base(bar, DISK_X, 18)
    x0, y0, s = 2, 1, 14                         # the disk's 14 x 14 square
    if state == "ejected":
        dim = rgb("#4c4c58")
        cv.frame(x0, y0, s, s, dim)
        cv.rect(x0 + 3, y0, 8, 5, rgb("#2a2a32"))
        cv.frame(x0 + 3, y0, 8, 5, dim)
        cv.rect(x0 + 3, y0 + 8, 8, 5, rgb("#2a2a32"))
        return cv
    active = state in ("active", "modactive")
    modified = state in ("modified", "modactive")
    body = rgb("#3868b0") if active else rgb("#2c4c84")
    cv.rect(x0, y0, s, s, body)
    cv.frame(x0, y0, s, s, rgb("#0a1426"))
    cv.set(x0 + s - 1, y0, cv.get(x0 + s, y0))          # the cut corner, top right
    cv.set(x0 + s - 2, y0 + 1, rgb("#0a1426"))
    cv.set(x0 + s - 1, y0 + 1, rgb("#0a1426"))
    # Metal shutter with its window.
    cv.rect(x0 + 3, y0 + 1, 8, 5, rgb("#c8ccd4"))
    cv.rect(x0 + 3, y0 + 5, 8, 1, rgb("#8c9098"))
    cv.rect(x0 + 8, y0 + 2, 2, 3, rgb("#303440"))
    # Label: white, or amber when the disk holds unsaved changes.
    label = rgb("#f0a020") if modified else rgb("#eceae4")
    cv.rect(x0 + 2, y0 + 7, 10, 6, label)
    line = rgb("#a86410") if modified else rgb("#a0a0a8")
    cv.rect(x0 + 3, y0 + 9, 8, 1, line)
    cv.rect(x0 + 3, y0 + 11, 6, 1, line)
    if active:                                   # the drive's activity light
        cv.rect(14, 10, 4, 5, rgb("#06180a"))
        cv.rect(15, 11, 2, 3, rgb("#40ff60"))
        cv.set(15, 11, rgb("#c0ffc8"))
    return cv


TAPE_MARKS = {                                   # 5 x 5 state marks, drawn in the window
    "play": ("#....", "###..", "#####", "###..", "#...."),
    "pause": ("##.##",) * 5,
    "stop": ("#####",) * 5,
    "record": (".###.", "#####", "#####", "#####", ".###."),
}
TAPE_MARK_COLOURS = {"play": "#48f068", "pause": "#f8c830", "stop": "#f03830",
                     "record": "#ff3828"}


def make_tape_icon(bar, state):
    """state: ejected, pause, play, stop or record."""
    cv = icon_base(bar, TAPE_X, 20)
    x0, y0, w, h = 0, 2, 20, 12
    if state == "ejected":
        dim = rgb("#4c4c58")
        cv.frame(x0, y0, w, h, dim)
        cv.frame(x0 + 3, y0 + 3, 14, 5, dim)
        cv.rect(x0 + 5, y0 + h - 1, 10, 1, rgb("#2a2a32"))
        return cv
    cv.rect(x0, y0, w, h, rgb("#34343a"))
    cv.frame(x0, y0, w, h, rgb("#08080a"))
    cv.rect(x0 + 1, y0 + 1, w - 2, 1, rgb("#5c5c66"))
    # Label band with the reel window and the two hubs.
    cv.rect(x0 + 2, y0 + 2, w - 4, 8, rgb("#d8d0b4"))
    cv.rect(x0 + 2, y0 + 2, w - 4, 1, rgb("#c03024"))
    cv.rect(x0 + 2, y0 + 3, 16, 5, rgb("#101014"))
    for hx in (x0 + 3, x0 + 14):
        cv.rect(hx, y0 + 4, 3, 3, rgb("#e4e4ea"))
        cv.set(hx + 1, y0 + 5, rgb("#101014"))
    # The lower edge, where the tape runs past the heads.
    cv.rect(x0 + 4, y0 + 10, 12, 1, rgb("#1a1a1e"))
    cv.set(x0 + 7, y0 + 10, rgb("#70707a"))
    cv.set(x0 + 12, y0 + 10, rgb("#70707a"))
    colour = rgb(TAPE_MARK_COLOURS[state])
    for r, row in enumerate(TAPE_MARKS[state]):
        for i, p in enumerate(row):
            if p == "#":
                cv.set(x0 + 8 + i, y0 + 3 + r, colour)
    return cv


def make_avirec_icon(bar):
    cv = icon_base(bar, AVI_X, 16)
    cv.disc(8, 8, 6.6, rgb("#200404"))
    cv.disc(8, 8, 5.6, rgb("#d81c10"))
    cv.disc(7, 7, 3.6, rgb("#ff4a30"), 0.7)
    cv.disc(6.2, 6.0, 1.3, rgb("#ffc0b0"), 0.9)
    return cv


def make_winicon():
    cv = Canvas(32, 32, rgb("#181818"))
    cv.vgradient(0, 0, 32, 32, rgb("#2c2c30"), rgb("#0c0c0e"))
    # A small black computer, wedge-shaped, with a red stripe and grey keys.
    cv.polygon([(2, 14), (30, 14), (31, 27), (1, 27)], rgb("#050505"))
    cv.rect(3, 15, 26, 2, rgb("#d02018"))
    for row, (kx, n) in enumerate(((5, 8), (6, 8))):
        for k in range(n):
            cv.rect(kx + k * 3, 18 + row * 3, 2, 2, rgb("#b8b8c0"))
    cv.rect(6, 24, 2, 2, rgb("#b8b8c0"))
    cv.rect(10, 24, 12, 2, rgb("#b8b8c0"))
    cv.rect(24, 24, 2, 2, rgb("#b8b8c0"))
    cv.rect(1, 27, 30, 2, rgb("#303034"))
    # "V" on a red tile above it.
    cv.rect(10, 2, 12, 10, rgb("#c01c14"))
    cv.frame(10, 2, 12, 10, rgb("#600a06"))
    for r, row in enumerate(("##....##", "##....##", ".##..##.", ".##..##.", "..####..",
                             "..####..", "...##...")):
        for i, p in enumerate(row):
            if p == "#":
                cv.set(12 + i, 3 + r + 1, rgb("#ffffff"))
    return cv


# ---------------------------------------------------------------------------------------------
# On-screen keyboards, 640 x 240 each.  Keys sit on a grid of 40-pixel units starting at
# x 40; the five rows start at y 34, 74, 114, 154 and 194; a key is 4 pixels narrower than
# its cells and 36 pixels high.  Each keyboard lists its keys in the order of the emulator's
# 62-entry key table (codes in the comments); the spare entries that repeat SPACE, and the
# Oric-1's entry for the Atmos FUNCT key, which the Oric-1 does not have, get an empty
# rectangle that no click can hit.
# ---------------------------------------------------------------------------------------------

KBD_W, KBD_H = 640, 240
GRID_X, UNIT = 40, 40
ROW_Y = (34, 74, 114, 154, 194)
KEY_H = 36

# Oric legends: key -> (lower legend, upper legend or None)
ORIC_SHIFTED = {"1": "!", "2": "@", "3": "#", "4": "$", "5": "%", "6": "^", "7": "&", "8": "*",
                "9": "(", "0": ")", "-": "£", "=": "+", "\\": "|", "[": "{", "]": "}",
                ";": ":", "'": '"', ",": "<", ".": ">", "/": "?"}

# Pravetz 8D: the Cyrillic letter each key types in its Cyrillic mode.
PRAVETZ_CYRILLIC = {"Q": "Я", "W": "В", "E": "Е", "R": "Р", "T": "Т", "Y": "Ъ", "U": "У",
                    "I": "И", "O": "О", "P": "П", "@": "Ю", "\\": "Э", "A": "А", "S": "С",
                    "D": "Д", "F": "Ф", "G": "Г", "H": "Х", "J": "Й", "K": "К", "L": "Л",
                    "[": "Ш", "]": "Щ", "Z": "З", "X": "Ь", "C": "Ц", "V": "Ж", "B": "Б",
                    "N": "Н", "M": "М", "^": "Ч"}
PRAVETZ_SHIFTED = {"1": "!", "2": '"', "3": "#", "4": "$", "5": "%", "6": "&", "7": "'",
                   "8": "(", "9": ")", ":": "*", "-": "=", ";": "+", ",": "<", ".": ">",
                   "/": "?"}


class Key:
    """One entry of a keyboard's key table: where it is and what is printed on it."""

    def __init__(self, code, row, xu, wu, kind, legend=None, upper=None, cyrillic=None):
        self.code, self.kind = code, kind
        self.legend, self.upper, self.cyrillic = legend, upper, cyrillic
        self.row, self.xu, self.wu = row, xu, wu

    @property
    def rect(self):
        if self.row is None:
            return (0, 0, 0, 0)
        left = GRID_X + int(round(self.xu * UNIT))
        right = GRID_X + int(round((self.xu + self.wu) * UNIT))
        return (left + 2, ROW_Y[self.row], right - left - 4, KEY_H)


def spare_key():
    return Key("SPACE (spare, not drawn)", None, 0, 0, "none")


def char_key(code, row, xu, legend, shifted_table, cyrillic_table=None):
    upper = shifted_table.get(legend)
    cyr = cyrillic_table.get(legend) if cyrillic_table else None
    return Key(code, row, xu, 1, "char", legend, upper, cyr)


def atmos_keys():
    keys = []
    for i, ch in enumerate("1234567890-=\\"):
        code = {"-": "minus", "=": "=", "\\": "backslash"}.get(ch, ch)
        keys.append(char_key(code, 0, 0.5 + i, ch, ORIC_SHIFTED))
    keys.append(Key("ESCAPE", 1, 0, 1, "mod", "ESC"))
    for i, ch in enumerate("QWERTYUIOP[]"):
        keys.append(char_key(ch.lower(), 1, 1 + i, ch, ORIC_SHIFTED))
    keys.append(Key("BACKSPACE", 1, 13, 1, "mod", "DEL"))
    keys.append(Key("LCTRL", 2, 0, 1.25, "mod", "CTRL"))
    for i, ch in enumerate("ASDFGHJKL;'"):
        code = {";": ";", "'": "quote"}.get(ch, ch.lower())
        keys.append(char_key(code, 2, 1.25 + i, ch, ORIC_SHIFTED))
    keys.append(Key("RETURN", 2, 12.25, 1.75, "mod", "RETURN"))
    keys.append(Key("LSHIFT", 3, 0, 1.75, "mod", "SHIFT"))
    for i, ch in enumerate("ZXCVBNM,./"):
        code = {",": "comma", ".": "period", "/": "slash"}.get(ch, ch.lower())
        keys.append(char_key(code, 3, 1.75 + i, ch, ORIC_SHIFTED))
    keys.append(Key("RSHIFT", 3, 11.75, 2.25, "mod", "SHIFT"))
    # Bottom row: the arrows either side of the space bar, FUNCT at the right.
    keys.append(Key("LEFT", 4, 1.75, 1, "arrow", "left"))
    keys.append(Key("DOWN", 4, 2.75, 1, "arrow", "down"))
    keys.append(Key("SPACE", 4, 3.75, 7, "space"))
    keys.append(Key("UP", 4, 10.75, 1, "arrow", "up"))
    keys.append(Key("RIGHT", 4, 11.75, 1, "arrow", "right"))
    keys.append(Key("RALT", 4, 12.75, 1.25, "mod", "FUNCT"))
    keys.extend(spare_key() for _ in range(4))
    return keys


# The Oric-1 keyboard is the Atmos one without FUNCT, its bottom row a quarter key to the left.
ORIC1_BOTTOM_ROW_SHIFT = -0.25


def oric1_keys():
    keys = atmos_keys()
    for n, k in enumerate(keys):
        if k.code == "RALT":
            keys[n] = Key("RALT", None, 0, 0, "none")
        elif k.row == 4:
            k.xu += ORIC1_BOTTOM_ROW_SHIFT
    return keys


def pravetz_keys():
    keys = []
    codes = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "shift+;", "minus", ";"]
    for i, ch in enumerate("1234567890:-;"):
        keys.append(char_key(codes[i], 0, i, ch, PRAVETZ_SHIFTED))
    keys.append(Key("ESCAPE", 1, 0, 1, "mod", "ESC"))
    for i, ch in enumerate("QWERTYUIOP@\\"):
        code = {"@": "shift+2", "\\": "backslash"}.get(ch, ch.lower())
        keys.append(char_key(code, 1, 1 + i, ch, PRAVETZ_SHIFTED, PRAVETZ_CYRILLIC))
    keys.append(Key("BACKSPACE", 1, 13, 1, "mod", "DEL"))
    keys.append(Key("LCTRL", 2, 0, 1.25, "mod", "CTRL"))
    for i, ch in enumerate("ASDFGHJKL[]"):
        code = ch if ch in "[]" else ch.lower()
        keys.append(char_key(code, 2, 1.25 + i, ch, PRAVETZ_SHIFTED, PRAVETZ_CYRILLIC))
    keys.append(Key("RETURN", 2, 12.25, 1.75, "mod", "RETURN"))
    keys.append(Key("LSHIFT", 3, 0, 1.75, "mod", "SHIFT"))
    for i, ch in enumerate("ZXCVBNM,./"):
        code = {",": "comma", ".": "period", "/": "slash"}.get(ch, ch.lower())
        keys.append(char_key(code, 3, 1.75 + i, ch, PRAVETZ_SHIFTED, PRAVETZ_CYRILLIC))
    keys.append(Key("RSHIFT", 3, 11.75, 2.25, "mod", "SHIFT"))
    keys.append(Key("LEFT", 4, 1.75, 1, "arrow", "left"))
    keys.append(Key("DOWN", 4, 2.75, 1, "arrow", "down"))
    keys.append(Key("SPACE", 4, 3.75, 7, "space"))
    keys.append(Key("UP", 4, 10.75, 1, "arrow", "up"))
    keys.append(Key("RIGHT", 4, 11.75, 1, "arrow", "right"))
    keys.append(Key("RALT", 4, 12.75, 1.25, "mod", "FUNCT"))
    # Ч at the end of the top row; the Latin/Cyrillic switch (it types code 0x14) at the
    # left of the bottom row.
    keys.append(char_key("shift+6", 0, 13, "^", PRAVETZ_SHIFTED, PRAVETZ_CYRILLIC))
    keys.append(Key("SPACE (types 0x14)", 4, 0, 1.5, "mod", "ЛАТ", "КИР"))
    keys.extend(spare_key() for _ in range(2))
    return keys


THEMES = {
    "oric1": {
        "case_top": rgb("#2a2a2e"), "case_bottom": rgb("#18181b"), "well": rgb("#0c0c0e"),
        "well_edge": rgb("#3a3a40"),
        "char": {"edge": rgb("#202022"), "side": rgb("#a8a6a0"), "side_top": rgb("#c8c6c0"),
                 "side_bottom": rgb("#76746f"), "face_top": rgb("#e4e2dc"),
                 "face_bottom": rgb("#cfcdc6"), "face_hi": rgb("#f6f4ee"),
                 "ink": rgb("#1a1a1c"), "ink2": rgb("#b0201c")},
        "mod": {"edge": rgb("#202022"), "side": rgb("#8a8884"), "side_top": rgb("#a8a6a2"),
                "side_bottom": rgb("#5c5a56"), "face_top": rgb("#bcbab4"),
                "face_bottom": rgb("#a8a6a0"), "face_hi": rgb("#d0cec8"),
                "ink": rgb("#a81c18"), "ink2": rgb("#a81c18")},
    },
    "atmos": {
        "case_top": rgb("#1a1a1c"), "case_bottom": rgb("#080808"), "well": rgb("#030303"),
        "well_edge": rgb("#2a2a2e"),
        "char": {"edge": rgb("#000000"), "side": rgb("#2a2a2e"), "side_top": rgb("#3e3e44"),
                 "side_bottom": rgb("#161618"), "face_top": rgb("#48484e"),
                 "face_bottom": rgb("#38383d"), "face_hi": rgb("#64646c"),
                 "ink": rgb("#f2f2f2"), "ink2": rgb("#b8b8c0")},
        "mod": {"edge": rgb("#000000"), "side": rgb("#8c1812"), "side_top": rgb("#b02a22"),
                "side_bottom": rgb("#5a0c08"), "face_top": rgb("#d0302a"),
                "face_bottom": rgb("#b4221c"), "face_hi": rgb("#e8574a"),
                "ink": rgb("#ffffff"), "ink2": rgb("#ffffff")},
    },
    "pravetz": {
        "case_top": rgb("#dcd6bc"), "case_bottom": rgb("#c4bc9c"), "well": rgb("#3a342a"),
        "well_edge": rgb("#8c846a"),
        "char": {"edge": rgb("#14100c"), "side": rgb("#463e34"), "side_top": rgb("#5e554a"),
                 "side_bottom": rgb("#2c2620"), "face_top": rgb("#675d52"),
                 "face_bottom": rgb("#564d43"), "face_hi": rgb("#7e7468"),
                 "ink": rgb("#f6f2e4"), "ink2": rgb("#ffc44a")},
        "mod": {"edge": rgb("#14100c"), "side": rgb("#807c50"), "side_top": rgb("#9a9666"),
                "side_bottom": rgb("#58552f"), "face_top": rgb("#b0ac7c"),
                "face_bottom": rgb("#9c9866"), "face_hi": rgb("#c8c496"),
                "ink": rgb("#1c1810"), "ink2": rgb("#1c1810")},
    },
}


def draw_keycap(cv, rect, pal, well):
    x, y, w, h = rect
    cv.rect(x, y, w, h, pal["edge"])
    cv.rect(x + 1, y + 1, w - 2, h - 2, pal["side"])
    cv.rect(x + 1, y + 1, w - 2, 1, pal["side_top"])
    cv.vgradient(x + 1, y + h - 6, w - 2, 5, pal["side"], pal["side_bottom"])
    fx, fy, fw, fh = x + 3, y + 2, w - 6, h - 8
    cv.vgradient(fx, fy, fw, fh, pal["face_top"], pal["face_bottom"])
    cv.rect(fx, fy, fw, 1, pal["face_hi"])
    for cx, cy in ((fx, fy), (fx + fw - 1, fy), (fx, fy + fh - 1), (fx + fw - 1, fy + fh - 1)):
        cv.set(cx, cy, mix(cv.get(cx, cy), pal["side"], 0.6))
    for cx, cy in ((x, y), (x + w - 1, y), (x, y + h - 1), (x + w - 1, y + h - 1)):
        cv.set(cx, cy, well)
    return fx, fy, fw, fh


def draw_arrow(cv, cx, cy, direction, c):
    # An arrow pointing right, 15 x 11, turned as asked.
    pts = [(-7.5, -1.5), (1, -1.5), (1, -5.5), (7.5, 0), (1, 5.5), (1, 1.5), (-7.5, 1.5)]
    turn = {"right": (1, 0, 0, 1), "left": (-1, 0, 0, 1), "down": (0, 1, 1, 0),
            "up": (0, 1, -1, 0)}[direction]
    a, b, c2, d = turn
    cv.polygon([(cx + a * px + b * py, cy + c2 * px + d * py) for px, py in pts], c)


def draw_key(cv, key, theme):
    if key.kind == "none":
        return
    pal = theme["mod"] if key.kind in ("mod", "arrow") else theme["char"]
    if key.kind == "space":
        pal = theme["char"]
    fx, fy, fw, fh = draw_keycap(cv, key.rect, pal, theme["well"])
    cx, cy = fx + fw / 2, fy + fh / 2
    if key.kind == "arrow":
        draw_arrow(cv, cx, cy, key.legend, pal["ink"])
    elif key.kind == "mod":
        if key.upper:                       # two-line legend
            draw_text_centred(cv, cx, cy - 5, key.legend, pal["ink"], "small")
            draw_text_centred(cv, cx, cy + 5, key.upper, pal["ink"], "small")
        else:
            draw_text_centred(cv, cx, cy, key.legend, pal["ink"], "small")
    elif key.kind == "char":
        if key.cyrillic:
            # Latin legend at the top left, the Cyrillic letter at the bottom right.
            draw_text(cv, fx + 3, fy + 1, key.legend, pal["ink"])
            draw_text(cv, fx + fw - 9, fy + fh - 10, key.cyrillic, pal["ink2"], "small")
        elif key.upper:
            draw_text_centred(cv, cx, cy - 6.5, key.upper, pal["ink"])
            draw_text_centred(cv, cx, cy + 6.5, key.legend, pal["ink"])
        else:
            draw_text_centred(cv, cx, cy, key.legend, pal["ink"])


def draw_case(cv, theme):
    cv.vgradient(0, 0, KBD_W, KBD_H, theme["case_top"], theme["case_bottom"])
    wx, wy = GRID_X - 8, ROW_Y[0] - 6
    ww, wh = 14 * UNIT + 16, ROW_Y[4] + KEY_H + 6 - wy
    cv.rect(wx, wy, ww, wh, theme["well"])
    cv.rect(wx, wy + wh, ww, 1, theme["well_edge"])
    cv.rect(wx + ww, wy, 1, wh + 1, theme["well_edge"])
    for px, py in ((wx, wy), (wx + ww - 1, wy), (wx, wy + wh - 1), (wx + ww - 1, wy + wh - 1)):
        cv.set(px, py, mix(theme["well"], theme["case_top"], 0.5))
    return wx, wy, ww, wh


def make_keyboard(machine):
    theme = THEMES[machine]
    cv = Canvas(KBD_W, KBD_H)
    wx, wy, ww, wh = draw_case(cv, theme)
    if machine == "oric1":
        draw_text(cv, wx, 3, "ORIC-1", rgb("#d8281e"), scale=2, shadow=rgb("#000000"))
        draw_text(cv, wx + 104, 13, "MICRO COMPUTER", rgb("#9a9aa0"), "small")
        for i in range(3):
            cv.rect(wx + ww - 120, 8 + i * 4, 120, 2, rgb("#c0201a"))
        keys = oric1_keys()
    elif machine == "atmos":
        draw_text(cv, wx, 3, "ORIC", rgb("#f4f4f4"), scale=2)
        draw_text(cv, wx + 72, 3, "ATMOS", rgb("#e0261c"), scale=2)
        draw_text(cv, wx + 162, 13, "48K", rgb("#a0a0a8"), "small")
        cv.rect(wx + ww - 160, 10, 160, 3, rgb("#d0221a"))
        cv.rect(wx + ww - 160, 15, 160, 1, rgb("#707078"))
        keys = atmos_keys()
    else:
        draw_text(cv, wx, 3, "ПРАВЕЦ 8Д", rgb("#9c1c14"), "small", scale=3)
        draw_text(cv, wx + 172, 13, "PRAVETZ 8D", rgb("#6c6450"), "small")
        for i, col in enumerate(("#f4f0e4", "#3a8a3c", "#c0241c")):
            cv.rect(wx + ww - 90 + i * 30, 9, 26, 8, rgb(col))
        keys = pravetz_keys()
    for key in keys:
        draw_key(cv, key, theme)
    return cv, keys


def rect_line(n, k, indent=""):
    x, y, w, h = k.rect
    return "%s{%3d, %3d, %3d, %3d},  // %2d %s" % (indent, x, y, w, h, n, k.code)


def print_rects(keyboards):
    for name, keys in keyboards:
        print("// %s: x, y, width, height of the 62 keys, in key-table order" % name)
        for n, k in enumerate(keys):
            print(rect_line(n, k))
        print()


def write_rects_source(path, keyboards):
    """Writes vkbd_rects.inc: the Atmos and Pravetz key rectangles, the Oric-1 as changes."""
    keys = dict(keyboards)
    atmos, oric1, pravetz = keys["gfx_atmoskbd.bmp"], keys["gfx_oric1kbd.bmp"], keys["gfx_pravetzkbd.bmp"]
    out = [
        "// The on-screen keyboards' key rectangles: x, y, width, height in key-table order, where",
        "// images/gfx_*kbd.bmp draw each key; a zero-size rectangle cannot be clicked.",
        "// Generated by scripts/make_images.py from the key lists that draw the pictures: change",
        "// them there and run the script again instead of editing this file.",
        "",
        "constexpr Rect ATMOS_RECTS[VKBD_KEY_COUNT] = {",
    ]
    out += [rect_line(n, k, "    ") for n, k in enumerate(atmos)]
    out += [
        "};",
        "",
        "// The Oric-1 picture is the Atmos one without FUNCT, its bottom row a quarter key to the",
        "// left.",
        "constexpr RectChange ORIC1_CHANGES[] = {",
    ]
    for n, (a, o) in enumerate(zip(atmos, oric1)):
        if a.rect != o.rect:
            out.append("    {%2d, {%3d, %3d, %3d, %3d}},  // %s" % ((n,) + o.rect + (o.code,)))
    out += ["};", "", "constexpr Rect PRAVETZ_RECTS[VKBD_KEY_COUNT] = {"]
    out += [rect_line(n, k, "    ") for n, k in enumerate(pravetz)]
    out.append("};")
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(out) + "\n")


# ---------------------------------------------------------------------------------------------
# Previews: what a person sees, for checking the pictures by eye.
# ---------------------------------------------------------------------------------------------

def font_preview():
    k = 3
    cv = Canvas(16 * 10 * k + 8, 8 * 14 * k + 60, rgb("#000040"))
    for code in range(128):
        gx, gy = 4 + (code % 16) * 10 * k, 4 + (code // 16) * 14 * k
        cv.rect(gx, gy, 8 * k, 12 * k, rgb("#202060"))
        for r, b in enumerate(GUI_FONT[code]):
            for i in range(8):
                if b & (0x80 >> i):
                    cv.rect(gx + i * k, gy + r * k, k, k, rgb("#ffffff"))
    sample = "The quick brown fox jumps over the lazy dog. 0123456789 {[(<gjpqy>)]}"
    y0 = 8 * 14 * k + 10
    for n, ch in enumerate(sample):
        for r, b in enumerate(GUI_FONT[ord(ch)]):
            for i in range(8):
                if b & (0x80 >> i):
                    cv.set(4 + n * 8 + i, y0 + r, rgb("#ffffff"))
    line2 = [1] + [2] * 10 + [4] + list(b" Monitor ") + [14, 15, 16, 17, 18, 19, 20, 21, 22, 23]
    for n, code in enumerate(line2):
        for r, b in enumerate(GUI_FONT[code]):
            for i in range(8):
                if b & (0x80 >> i):
                    cv.set(4 + n * 8 + i, y0 + 16 + r, rgb("#ccccff"))
    return cv


def bar_preview(bar, icons):
    """The bar as the emulator composes it, once per icon state, then the icons enlarged."""
    rows = []
    for i in range(5):
        b = bar.crop(0, 0, BAR_W, BAR_H)
        for d in range(4):
            b.blit(icons["disk"][(i + d) % 5], DISK_X + 18 * d, 0)
        b.blit(icons["tape"][i], TAPE_X, 0)
        if i % 2:
            b.blit(icons["avi"], AVI_X, 0)
        draw_text(b, 0, 2, " 100.00% -   50FPS", rgb("#ffffff"))
        rows.append(b)
    k = 8
    cv = Canvas(BAR_W * 2, (BAR_H * 2 + 4) * 5 + 16 * k + 12, rgb("#606060"))
    for i, b in enumerate(rows):
        cv.blit(b.scaled(2), 0, i * (BAR_H * 2 + 4))
    y = (BAR_H * 2 + 4) * 5 + 6
    x = 4
    for ic in icons["disk"] + icons["tape"] + [icons["avi"]]:
        cv.blit(ic.scaled(k), x, y)
        x += ic.w * k + 4
    return cv


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description="Draws the GUI bitmaps and writes the GUI font.")
    ap.add_argument("--out", default=os.path.join(root, "images"), help="folder for the BMPs")
    ap.add_argument("--font", default=os.path.join(root, "src", "gui", "font.cpp"),
                    help="path of the generated font source ('' to skip)")
    ap.add_argument("--rects-inc", default=os.path.join(root, "src", "input", "vkbd_rects.inc"),
                    help="path of the generated key rectangles ('' to skip)")
    ap.add_argument("--preview", default="", help="folder for PNG previews (none by default)")
    ap.add_argument("--rects", action="store_true",
                    help="print the keyboards' key rectangles and write nothing")
    args = ap.parse_args(argv)

    keyboards = []
    pictures = {}
    for machine, name in (("oric1", "gfx_oric1kbd"), ("atmos", "gfx_atmoskbd"),
                          ("pravetz", "gfx_pravetzkbd")):
        cv, keys = make_keyboard(machine)
        if len(keys) != 62:
            raise AssertionError("%s has %d keys instead of 62" % (name, len(keys)))
        keyboards.append((name + ".bmp", keys))
        pictures[name] = cv
    if args.rects:
        print_rects(keyboards)
        return 0

    bar = make_statusbar()
    pictures["statusbar"] = bar
    icons = {"disk": [], "tape": []}
    for state in ("ejected", "idle", "active", "modified", "modactive"):
        pictures["disk_" + state] = make_disk_icon(bar, state)
        icons["disk"].append(pictures["disk_" + state])
    for state in ("ejected", "pause", "play", "stop", "record"):
        pictures["tape_" + state] = make_tape_icon(bar, state)
        icons["tape"].append(pictures["tape_" + state])
    pictures["avirec"] = make_avirec_icon(bar)
    icons["avi"] = pictures["avirec"]
    pictures["winicon"] = make_winicon()

    os.makedirs(args.out, exist_ok=True)
    for name, cv in sorted(pictures.items()):
        write_file(os.path.join(args.out, name + ".bmp"), bmp_bytes(cv))
    if args.font:
        write_font_source(args.font)
    if args.rects_inc:
        write_rects_source(args.rects_inc, keyboards)
    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
        for name in ("gfx_oric1kbd", "gfx_atmoskbd", "gfx_pravetzkbd"):
            write_file(os.path.join(args.preview, name + ".png"), png_bytes(pictures[name]))
            write_file(os.path.join(args.preview, name + "_x2.png"),
                       png_bytes(pictures[name].crop(0, 0, 320, 240).scaled(2)))
        write_file(os.path.join(args.preview, "statusbar.png"), png_bytes(bar_preview(bar, icons)))
        write_file(os.path.join(args.preview, "winicon.png"),
                   png_bytes(pictures["winicon"].scaled(8)))
        write_file(os.path.join(args.preview, "font.png"), png_bytes(font_preview()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
