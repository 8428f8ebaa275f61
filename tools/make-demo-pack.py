#!/usr/bin/env python3
"""Writes veldrix's demo pack: a few pictures of our own making, each with a SAUCE record.

    tools/make-demo-pack.py OUTDIR

OUTDIR must be missing or empty. The pack holds three ANSI pictures (a logo, a sunset, a plasma taller
than the screen), two BIN screens (80 and 160 columns), an ADF screen with its own palette and a font
drawn here, a FILE_ID.DIZ and a sub-directory with one more picture. Everything is computed with integer
arithmetic from fixed tables, so every run writes the same bytes.

Python rather than a C++ tool: the pictures are easiest to read and change as short drawing code, and
the pack needs nothing built before it can be made.
"""

import os
import sys

WIDTH = 80
DATE = b"19980815"
AUTHOR = "veldrix demo"
GROUP = "morlex cult"

# Code page 437 bytes used by the pictures.
LIGHT, MEDIUM, DARK, FULL = 0xB0, 0xB1, 0xB2, 0xDB
LOWER_HALF, UPPER_HALF, LEFT_HALF, RIGHT_HALF = 0xDC, 0xDF, 0xDD, 0xDE
ALMOST_EQUAL = 0xF7

# A 5x7 pixel font of our own for the letters, digits and a few signs the pictures write.
FONT_5X7 = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "J": ["00111", "00010", "00010", "00010", "00010", "10010", "01100"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    "0": ["01110", "10011", "10101", "10101", "10101", "11001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    ".": ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    ",": ["00000", "00000", "00000", "00000", "01100", "00100", "01000"],
    ":": ["00000", "01100", "01100", "00000", "01100", "01100", "00000"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    "!": ["00100", "00100", "00100", "00100", "00100", "00000", "00100"],
    "?": ["01110", "10001", "00001", "00010", "00100", "00000", "00100"],
    "/": ["00001", "00010", "00010", "00100", "01000", "01000", "10000"],
    ">": ["01000", "00100", "00010", "00001", "00010", "00100", "01000"],
    "<": ["00010", "00100", "01000", "10000", "01000", "00100", "00010"],
    "(": ["00010", "00100", "01000", "01000", "01000", "00100", "00010"],
    ")": ["01000", "00100", "00010", "00010", "00010", "00100", "01000"],
    "'": ["00100", "00100", "01000", "00000", "00000", "00000", "00000"],
    "+": ["00000", "00100", "00100", "11111", "00100", "00100", "00000"],
    "=": ["00000", "00000", "11111", "00000", "11111", "00000", "00000"],
    " ": ["00000"] * 7,
}


def glyph_5x7(ch):
    return FONT_5X7.get(ch.upper(), FONT_5X7["?"])


def isin(angle):
    """Sine of angle/256 of a turn, times 64, from a parabola: integers only, the same everywhere."""
    a = angle % 256
    half = a % 128
    value = (half * (128 - half) * 64) // 4096
    return value if a < 128 else -value


# --- SAUCE ------------------------------------------------------------------------------------------

def sauce(title, data_size, data_type, file_type, tinfo=(0, 0, 0, 0), flags=0, font=b""):
    def text(s, n):
        b = s.encode("cp437")[:n]
        return b + b" " * (n - len(b))

    record = b"SAUCE00" + text(title, 35) + text(AUTHOR, 20) + text(GROUP, 20) + DATE
    record += data_size.to_bytes(4, "little") + bytes([data_type, file_type])
    for value in tinfo:
        record += value.to_bytes(2, "little")
    record += bytes([0, flags]) + font[:22] + b"\0" * (22 - len(font[:22]))
    assert len(record) == 128
    return b"\x1a" + record


def with_ansi_sauce(data, title, rows):
    # Character data, ANSi file type, 80 columns; flags: 8-pixel letter spacing, legacy aspect.
    return data + sauce(title, len(data), 1, 1, (WIDTH, rows, 0, 0), 0x02 | 0x04, b"IBM VGA")


def with_bin_sauce(data, title, columns):
    # Binary text: the file type is half the width.
    return data + sauce(title, len(data), 5, columns // 2, (0, 0, 0, 0), 0x02 | 0x04, b"IBM VGA")


# --- cell grids -----------------------------------------------------------------------------------

class Grid:
    """Rows of (character, attribute) cells; attributes as on the PC: background * 16 + foreground."""

    def __init__(self, columns, rows, attribute=0x07):
        self.columns = columns
        self.rows = rows
        self.cells = [[(0x20, attribute) for _ in range(columns)] for _ in range(rows)]

    def put(self, x, y, ch, attribute):
        if 0 <= x < self.columns and 0 <= y < self.rows:
            self.cells[y][x] = (ch, attribute)

    def text(self, x, y, s, attribute):
        for i, b in enumerate(s.encode("cp437")):
            self.put(x + i, y, b, attribute)

    def big_text(self, x, y, s, colour_of_row, shadow=0x08, pixel_width=2):
        """The 5x7 font, each pixel `pixel_width` full blocks wide, with a shaded drop shadow."""
        lit = set()
        for i, ch in enumerate(s):
            for row, bits in enumerate(glyph_5x7(ch)):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        for k in range(pixel_width):
                            lit.add((x + (i * 6 + col) * pixel_width + k, y + row))
        for (px, py) in sorted(lit):
            if (px + 1, py + 1) not in lit:
                self.put(px + 1, py + 1, MEDIUM, shadow)
        for (px, py) in sorted(lit):
            self.put(px, py, FULL, colour_of_row(py - y))

    def bin_bytes(self):
        return bytes(b for row in self.cells for cell in row for b in cell)


def sgr(attribute):
    fg, bg = attribute & 0x0F, (attribute >> 4) & 0x07
    ansi = [0, 4, 2, 6, 1, 5, 3, 7]  # PC colour number to ANSI colour order
    codes = ["0"]
    if fg & 8:
        codes.append("1")
    codes.append(str(30 + ansi[fg & 7]))
    if bg:
        codes.append(str(40 + ansi[bg]))
    return b"\x1b[" + ";".join(codes).encode() + b"m"


def ansi_bytes(grid):
    """The grid as ANSI: colour changes as SGR sequences, runs of black blanks as cursor-forward moves,
    trailing blanks left out. A row that fills all 80 columns ends by wrapping, not by CR LF."""
    out = bytearray(b"\x1b[0m\x1b[2J")
    current = 0x07
    for row in grid.cells:
        end = len(row)
        while end > 0 and row[end - 1][0] == 0x20 and (row[end - 1][1] & 0x70) == 0:
            end -= 1
        x = 0
        while x < end:
            ch, attribute = row[x]
            if ch == 0x20 and (attribute & 0x70) == 0:
                run = x
                while run < end and row[run][0] == 0x20 and (row[run][1] & 0x70) == 0:
                    run += 1
                if run - x > 1:
                    out += b"\x1b[%dC" % (run - x)
                    x = run
                    continue
            if attribute != current:
                out += sgr(attribute)
                current = attribute
            out.append(ch)
            x += 1
        if end < len(row):
            out += b"\r\n"
    out += b"\x1b[0m"
    return bytes(out)


# --- the pictures ---------------------------------------------------------------------------------

def logo():
    g = Grid(WIDTH, 17, 0x00)
    fire = [0x0E, 0x0E, 0x0C, 0x0C, 0x04, 0x04, 0x06]
    for x in range(WIDTH):
        shade = [LIGHT, MEDIUM, DARK, FULL, DARK, MEDIUM, LIGHT][(x // 3) % 7]
        g.put(x, 0, shade, 0x04)
        g.put(x, 16, shade, 0x04)
    g.big_text(4, 3, "MORLEX", lambda r: fire[r])
    tag = "t h e   m o r l e x   c u l t   p r e s e n t s"
    g.text((WIDTH - len(tag)) // 2, 12, tag, 0x07)
    sub = "-- veldrix demo pack --"
    g.text((WIDTH - len(sub)) // 2, 14, sub, 0x08)
    for i, ch in enumerate(sub):
        if ch.isalpha():
            g.put((WIDTH - len(sub)) // 2 + i, 14, ord(ch), 0x0F if i % 4 == 0 else 0x0B)
    return g


def sunset():
    g = Grid(WIDTH, 25, 0x00)
    bands = [1, 1, 5, 5, 4, 4, 6, 6]  # sky background colours, top down
    horizon = 15
    for y in range(horizon):
        band = bands[y * len(bands) // horizon]
        below = bands[min(len(bands) - 1, (y + 1) * len(bands) // horizon)]
        for x in range(WIDTH):
            if below != band and (x + y) % 3 == 0:
                g.put(x, y, [LIGHT, MEDIUM, DARK][(x // 7 + y) % 3], below | band << 4)
            elif (x * 7 + y * 13) % 97 == 0 and y < 6:
                g.put(x, y, 0xFA, 0x0F | band << 4)  # a star
            else:
                g.put(x, y, 0x20, band << 4)
    cx, cy, r = 40, 12, 7
    for y in range(cy - r, horizon):
        for x in range(cx - 2 * r, cx + 2 * r + 1):
            d = (abs(x - cx) // 2) ** 2 + (y - cy) ** 2
            band = g.cells[y][x][1] >> 4
            if d <= (r - 2) ** 2:
                g.put(x, y, FULL, 0x0E | band << 4)
            elif d <= (r - 1) ** 2:
                g.put(x, y, DARK, 0x0E | band << 4)
            elif d <= r * r:
                g.put(x, y, MEDIUM, 0x0E | band << 4)
    for y in range(horizon, 25):
        depth = y - horizon
        for x in range(WIDTH):
            wave = isin(x * 9 + depth * 40) + isin(x * 3 - depth * 25)
            reach = max(1, 10 - depth)
            if abs(x - cx) <= reach and (wave + 128) % 5 != 0:
                g.put(x, y, FULL if abs(x - cx) < reach // 2 else MEDIUM, 0x0E | 1 << 4)
            elif wave > 60:
                g.put(x, y, ALMOST_EQUAL, 0x0B | 1 << 4)
            elif wave > 20:
                g.put(x, y, ord("~"), 0x03 | 1 << 4)
            else:
                g.put(x, y, 0x20, 1 << 4)
    g.text(2, 24, " sunset ", 0x0F | 1 << 4)
    return g


def plasma():
    # Black through blue and light blue to cyan and white: (character, background * 16 + foreground).
    ramp = [(0x20, 0x00), (LIGHT, 0x01), (MEDIUM, 0x01), (DARK, 0x01), (LIGHT, 0x19), (MEDIUM, 0x19),
            (DARK, 0x19), (DARK, 0x39), (MEDIUM, 0x39), (LIGHT, 0x39), (0x20, 0x30), (LIGHT, 0x3B),
            (MEDIUM, 0x3B), (DARK, 0x3B), (MEDIUM, 0x3F), (DARK, 0x3F)]
    rows = 50
    g = Grid(WIDTH, rows, 0x00)
    for y in range(rows):
        for x in range(WIDTH):
            v = isin(x * 4) + isin(y * 9) + isin((x + y) * 3) + isin(x * 2 - y * 5 + 60)
            level = min(15, max(0, (v + 256) * 16 // 512))
            g.put(x, y, *ramp[level])
    g.text(2, rows - 1, " plasma, 50 rows: scroll down ", 0x0F)
    return g


def note():
    g = Grid(WIDTH, 9, 0x00)
    g.text(10, 0, "┌" + "─" * 58 + "┐", 0x08)
    g.text(10, 8, "└" + "─" * 58 + "┘", 0x08)
    for y in range(1, 8):
        g.text(10, y, "│", 0x08)
        g.text(69, y, "│", 0x08)
    lines = [("a note from a sub-directory", 0x0F), ("", 0x07), ("every picture here was drawn by", 0x07),
             ("tools/make-demo-pack.py, of our own making", 0x07), ("", 0x07), ("enter .. to go back up", 0x0B)]
    for i, (s, attribute) in enumerate(lines):
        g.text(40 - len(s) // 2, 1 + i, s, attribute)
    return g


def tiles():
    """A wall of bevelled tiles, 8 by 4 cells: lit top and left edges, shaded bottom and right."""
    g = Grid(80, 25, 0x00)
    for y in range(25):
        for x in range(80):
            tx, ty, ix, iy = x // 8, y // 4, x % 8, y % 4
            colour = 1 + (tx * 3 + ty * 5) % 7
            if iy == 0:
                g.put(x, y, UPPER_HALF, (colour | 8) | colour << 4)
            elif iy == 3:
                g.put(x, y, LOWER_HALF, colour << 4)
            elif ix == 0:
                g.put(x, y, LEFT_HALF, (colour | 8) | colour << 4)
            elif ix == 7:
                g.put(x, y, RIGHT_HALF, colour << 4)
            else:
                g.put(x, y, LIGHT if (ix + iy) % 3 == 0 else 0x20, colour | colour << 4 | 8)
    label = "  BIN, 80 COLUMNS  "
    g.text(40 - len(label) // 2, 12, label, 0x0F)
    return g


def wide():
    g = Grid(160, 25, 0x00)
    for y in range(25):
        for x in range(160):
            hue = (x * 7 // 160) + 1
            shade = [LIGHT, MEDIUM, DARK, FULL][(x // 2 + y) % 4]
            g.put(x, y, shade, hue | ((hue % 7) + 1) << 4)
    for x in range(0, 160, 10):
        g.text(x, 0, "%-10d" % (x + 1), 0x0F)
    label = "  BIN, 160 COLUMNS: SCROLL RIGHT >>  "
    g.text(10, 12, label, 0x0F)
    g.text(110, 12, "  << AND BACK  ", 0x0F)
    return g


# --- ADF: palette, font and picture ---------------------------------------------------------------

def adf_palette():
    """64 DAC entries. Text colours 0-15 use entries 0-5, 20, 7 and 56-63; those get a palette of dusk
    colours, the rest the usual rgbRGB pattern."""
    palette = []
    for i in range(64):
        r = ((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21
        gr = ((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21
        b = (i & 1) * 42 + ((i >> 3) & 1) * 21
        palette.append([r, gr, b])
    dusk = [(0, 0, 0), (8, 4, 22), (14, 6, 30), (22, 8, 34), (34, 8, 30), (44, 12, 24), (52, 20, 16),
            (40, 36, 44), (16, 14, 20), (28, 18, 48), (40, 24, 56), (50, 30, 58), (60, 36, 40),
            (63, 46, 24), (63, 56, 32), (63, 63, 56)]
    for colour, entry in enumerate([0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63]):
        palette[entry] = list(dusk[colour])
    return bytes(v for entry in palette for v in entry)


def adf_font():
    """256 glyphs of 16 lines, drawn here: the 5x7 letters doubled in height with a stroke one pixel
    thicker, shades as dot patterns, blocks and lines where the code page has them, and for every other
    character a small pattern from its own code."""
    font = bytearray(256 * 16)
    for code in range(256):
        rows = [0] * 16
        ch = bytes([code]).decode("cp437")
        if ch.upper() in FONT_5X7 and code < 128:
            for r, bits in enumerate(glyph_5x7(ch)):
                line = 0
                for c, bit in enumerate(bits):
                    if bit == "1":
                        line |= 0xC0 >> (c + 1)
                rows[1 + 2 * r] = rows[2 + 2 * r] = line & 0xFF
        elif code in (LIGHT, MEDIUM, DARK):
            patterns = {LIGHT: (0x88, 0x22), MEDIUM: (0xAA, 0x55), DARK: (0xEE, 0xBB)}[code]
            rows = [patterns[i % 2] for i in range(16)]
        elif code == FULL:
            rows = [0xFF] * 16
        elif code == LOWER_HALF:
            rows = [0] * 8 + [0xFF] * 8
        elif code == UPPER_HALF:
            rows = [0xFF] * 8 + [0] * 8
        elif 0xB3 <= code <= 0xDA:
            rows = [0x18] * 16
            rows[7] = rows[8] = 0xFF if code in (0xC4, 0xC5) else 0x1F
        elif code not in (0, 0x20, 0xFF):
            for r in range(4, 12):
                rows[r] = ((code * 37 + r * 11) & 0x7E) if r % 2 else 0x3C
        font[code * 16:code * 16 + 16] = bytes(rows)
    return bytes(font)


def adf_picture():
    g = Grid(80, 25, 0x00)
    for y in range(25):
        for x in range(80):
            colour = 1 + (y * 7 // 25)
            g.put(x, y, [0x20, LIGHT, MEDIUM, DARK][(x + y * 3) % 4 if y > 17 else 0], colour << 4 | (colour + 1))
    g.big_text(5, 2, "ADF", lambda r: 8 + r)
    g.text(44, 3, "OWN FONT, OWN PALETTE", 0x0F)
    g.text(44, 5, "THE 5X7 LETTERS, DOUBLED", 0x0E)
    g.text(44, 6, "SHADES AS DOTS: ░▒▓█", 0x0D)
    for colour in range(16):
        for k in range(4):
            g.put(8 + colour * 4 + k, 12, FULL, colour)
            g.put(8 + colour * 4 + k, 13, FULL, colour)
        g.text(8 + colour * 4, 14, "%2d" % colour, 0x07)
    return g


def adf_bytes():
    return bytes([1]) + adf_palette() + adf_font() + adf_picture().bin_bytes()


# --- the pack -------------------------------------------------------------------------------------

DIZ = [
    " ░▒▓█ veldrix demo pack █▓▒░",
    "",
    " three ansi pictures, two bin screens",
    " and one adf with its own font and",
    " palette, each with a sauce record.",
    "",
    " made by tools/make-demo-pack.py",
]


def files():
    ansi_logo, ansi_sunset, ansi_plasma, ansi_note = logo(), sunset(), plasma(), note()
    adf = adf_bytes()
    return {
        "MORLEX.ANS": with_ansi_sauce(ansi_bytes(ansi_logo), "morlex cult logo", ansi_logo.rows),
        "SUNSET.ANS": with_ansi_sauce(ansi_bytes(ansi_sunset), "sunset over the sea", ansi_sunset.rows),
        "PLASMA.ANS": with_ansi_sauce(ansi_bytes(ansi_plasma), "plasma, fifty rows", ansi_plasma.rows),
        "TILES.BIN": with_bin_sauce(tiles().bin_bytes(), "tiles, 80 columns", 80),
        "WIDE.BIN": with_bin_sauce(wide().bin_bytes(), "rainbow, 160 columns", 160),
        "DUSK.ADF": adf + sauce("dusk: own font and palette", len(adf), 0, 0),
        "FILE_ID.DIZ": "".join(line + "\r\n" for line in DIZ).encode("cp437"),
        "EXTRAS/NOTE.ANS": with_ansi_sauce(ansi_bytes(ansi_note), "a note from a sub-directory", ansi_note.rows),
    }


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-demo-pack.py OUTDIR")
    out = sys.argv[1]
    if os.path.exists(out) and os.listdir(out):
        sys.exit("make-demo-pack.py: %s is not empty" % out)
    for name, data in sorted(files().items()):
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
