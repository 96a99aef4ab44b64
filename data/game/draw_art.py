#!/usr/bin/env python3
"""Draws the mini-game's art as text pixel grids (run by hand; the grids are
the sources the build turns into the program's data, and may be edited
directly afterwards).

    python3 data/game/draw_art.py data/game

Writes palette.txt, background.txt, player.txt, button.txt, turtles.txt and
logo.txt. The characters are ours: Pim, a courier in a green hood with a
satchel, and round-shelled turtles with big eyes."""
import sys

OUT = sys.argv[1] if len(sys.argv) > 1 else "."

# ---- palette: sixteen-entry ramps, dark to bright -------------------------
RAMPS = [  # base index, brightest colour (6-bit)
    (0, (16, 28, 63)),    # blues
    (16, (4, 30, 8)),     # dark greens
    (32, (20, 63, 16)),   # greens
    (48, (0, 52, 56)),    # cyans
    (64, (36, 63, 63)),   # light cyans
    (80, (63, 12, 8)),    # reds
    (96, (63, 40, 4)),    # oranges
    (112, (63, 48, 36)),  # skin tones
    (128, (60, 16, 60)),  # magentas
    (144, (44, 28, 12)),  # browns
    (160, (63, 63, 12)),  # yellows
]
pal = [(0, 0, 0)] * 256
for base, (r, g, b) in RAMPS:
    for i in range(16):
        k = (i + 1) / 16
        pal[base + i] = (round(r * k), round(g * k), round(b * k))
pal[221], pal[222], pal[223] = (0, 0, 12), (0, 0, 18), (2, 2, 26)
for i in range(32):
    v = round(61 * i / 31)
    pal[224 + i] = (v, v, v)
with open(f"{OUT}/palette.txt", "w") as f:
    f.write("; The game palette: index, red, green, blue (6-bit). Ramps of sixteen,\n"
            "; dark to bright: blues 0, dark greens 16, greens 32, cyans 48, light\n"
            "; cyans 64, reds 80, oranges 96, skin 112, magentas 128, browns 144,\n"
            "; yellows 160; black 176-220 (176 is the logo's, set at run time), dark\n"
            "; blues 221-223, greys 224-255.\n")
    for i, (r, g, b) in enumerate(pal):
        f.write(f"{i} {r} {g} {b}\n")

BLUE, DGREEN, GREEN, CYAN, LCYAN, RED, ORANGE, SKIN, MAGENTA, BROWN, YELLOW = (b for b, _ in RAMPS)
GREY = 224
LOGO = 176
SYMS = ".abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#$%&*+-=?@^~:;<>/|"


def new(w, h):
    return [[0] * w for _ in range(h)]


def rect(img, x0, y0, x1, y1, c):
    for y in range(max(0, y0), min(len(img), y1 + 1)):
        for x in range(max(0, x0), min(len(img[0]), x1 + 1)):
            img[y][x] = c


def put(img, x, y, c):
    if 0 <= y < len(img) and 0 <= x < len(img[0]):
        img[y][x] = c


def disc(img, cx, cy, rx, ry, c):
    for y in range(len(img)):
        for x in range(len(img[0])):
            if ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0:
                img[y][x] = c


def mirror(img):
    return [row[::-1] for row in img]


def write_set(path, comment, sprites):
    colours = sorted({c for _, img in sprites for row in img for c in row} - {0})
    assert len(colours) < len(SYMS), path
    sym = {0: "."}
    for i, c in enumerate(colours):
        sym[c] = SYMS[i + 1]
    with open(path, "w") as f:
        for line in comment.splitlines():
            f.write(f"; {line}\n")
        f.write("legend . 0\n")
        for c in colours:
            f.write(f"legend {sym[c]} {c}\n")
        for name, img in sprites:
            f.write(f"\nsprite {name} {len(img[0])} {len(img)}\n")
            for row in img:
                f.write("".join(sym[c] for c in row) + "\n")


# ---- background -----------------------------------------------------------
bg = new(320, 200)


def platform(x0, x1, top):
    rect(bg, x0, top, x1, top + 7, BLUE + 9)
    rect(bg, x0, top, x1, top, BLUE + 15)
    rect(bg, x0, top + 1, x1, top + 1, BLUE + 13)
    rect(bg, x0, top + 7, x1, top + 7, BLUE + 5)
    for x in range(x0, x1 + 1):
        if x % 8 == 0:
            rect(bg, x, top + 2, x, top + 6, BLUE + 6)


platform(0, 111, 144)
platform(208, 319, 144)
platform(0, 39, 108)
platform(280, 319, 108)
platform(69, 248, 100)
platform(0, 135, 56)
platform(184, 319, 56)
# brick floor
for y in range(188, 200):
    for x in range(320):
        row = (y - 188) // 4
        mortar = (y - 188) % 4 == 3 or (x + (row % 2) * 8) % 16 == 15
        bg[y][x] = BROWN + 4 if mortar else RED + 8 + ((x * 7 + y * 3) % 3)


def pipe_h(x0, x1, y0, y1, rim_at_right):
    # a horizontal pipe: shaded top to bottom
    h = y1 - y0
    for y in range(y0, y1 + 1):
        shade = GREEN + 6 + round(9 * (1 - abs((y - y0) / h - 0.35) * 1.5))
        rect(bg, x0, y, x1, y, max(GREEN + 4, min(GREEN + 15, shade)))
    rim = (x1 - 5, x1) if rim_at_right else (x0, x0 + 5)
    for y in range(y0 - 2, y1 + 3):
        rect(bg, rim[0], y, rim[1], y, GREEN + 12 if y < (y0 + y1) // 2 else GREEN + 8)
    rect(bg, rim[0], y0 - 2, rim[1], y0 - 2, GREEN + 15)
    rect(bg, rim[0], y1 + 2, rim[1], y1 + 2, DGREEN + 6)


def pipe_v(x0, x1, y0, y1):
    w = x1 - x0
    for x in range(x0, x1 + 1):
        shade = GREEN + 6 + round(9 * (1 - abs((x - x0) / w - 0.35) * 1.5))
        rect(bg, x, y0, x, y1, max(GREEN + 4, min(GREEN + 15, shade)))


# top corners: down from the top edge, then a bend to the mouth
pipe_v(4, 22, 0, 10)
pipe_h(4, 41, 8, 24, True)
pipe_v(297, 315, 0, 10)
pipe_h(278, 315, 8, 24, False)
# floor pipes at both sides
pipe_h(0, 25, 171, 185, True)
pipe_h(294, 319, 171, 185, False)

# ---- player: Pim, 22 x 21 ------------------------------------------------
HOOD, HOOD_D, FACE, EYE, JACKET, JACKET_D, BOOT, BAG = GREEN + 11, GREEN + 6, SKIN + 13, GREY + 2, YELLOW + 12, YELLOW + 8, BROWN + 6, BROWN + 11


def pim(frame):
    """Facing left. frame 0 standing, 1..6 walking, 7 in the air."""
    img = new(22, 21)
    bob = 1 if frame in (2, 5) else 0
    # hood and face
    disc(img, 10, 5 + bob, 6, 5, HOOD)
    rect(img, 5, 4 + bob, 11, 8 + bob, FACE)
    put(img, 7, 5 + bob, EYE)
    put(img, 7, 6 + bob, EYE)
    put(img, 4, 7 + bob, FACE)  # nose
    rect(img, 6, 9 + bob, 9, 9 + bob, SKIN + 8)
    rect(img, 12, 1 + bob, 16, 2 + bob, HOOD_D)
    # body and satchel
    rect(img, 7, 10 + bob, 15, 16, JACKET)
    rect(img, 13, 10 + bob, 15, 16, JACKET_D)
    rect(img, 15, 11 + bob, 18, 15, BAG)
    rect(img, 9, 10 + bob, 10, 13, BROWN + 9)  # strap
    # arms
    swing = [0, 1, 2, 1, 0, -1, -2, 0][frame]
    if frame == 7:
        rect(img, 3, 6, 6, 8, JACKET)
        rect(img, 2, 4, 3, 6, FACE)
    else:
        rect(img, 5 - swing, 11, 7, 13, JACKET)
        rect(img, 4 - swing, 13, 5 - swing, 14, FACE)
    # legs
    legs = {0: (8, 13), 1: (7, 14), 2: (6, 15), 3: (7, 14), 4: (9, 12), 5: (10, 11), 6: (9, 12), 7: (5, 14)}[frame]
    for i, lx in enumerate(legs):
        top = 17
        bottom = 19 if frame != 7 or i == 1 else 17
        rect(img, lx, top, lx + 1, bottom, BROWN + 8)
        rect(img, lx - 1, bottom + 1, lx + 1, bottom + 1, BOOT)
    return img


players = [pim(f) for f in range(8)]
write_set(f"{OUT}/player.txt",
          "Pim, the player: 16 sprites of 22 x 21. 0-7 facing left, 8-15 facing right;\n"
          "in each eight: standing, six walking frames, in the air.",
          [(f"left{f}", players[f]) for f in range(8)] + [(f"right{f}", mirror(players[f])) for f in range(8)])

# ---- button: 32 x 16 with the magazine's short name ----------------------
TINY = {"Z": ["###", "..#", ".#.", "#..", "###"], "T": ["###", ".#.", ".#.", ".#.", ".#."],
        "G": [".##", "#..", "#.#", "#.#", ".##"]}


def button(uses):
    img = new(32, 16)
    height = 16 - 2 * (3 - uses)  # bottom edge moves up as it wears
    rect(img, 0, 0, 31, height - 1, MAGENTA + 8)
    rect(img, 0, 0, 31, 1, MAGENTA + 14)
    rect(img, 0, height - 2, 31, height - 1, MAGENTA + 4)
    rect(img, 0, 0, 0, height - 1, MAGENTA + 12)
    rect(img, 31, 0, 31, height - 1, MAGENTA + 5)
    top = (height - 5) // 2
    for i, ch in enumerate("ZTG"):
        for y, row in enumerate(TINY[ch]):
            for x, p in enumerate(row):
                if p == "#":
                    put(img, 8 + i * 6 + x, top + y, YELLOW + 15)
    return img


write_set(f"{OUT}/button.txt",
          "The shake button: 3 sprites of 32 x 16 for 3, 2 and 1 uses left; its\n"
          "underside rises two rows with each use.",
          [(f"uses{u}", button(u)) for u in (3, 2, 1)])

# ---- turtles: 24 x 15, three shell colours --------------------------------
SHELL_RAMP = [GREEN, BLUE, RED]


def turtle(step, ramp, back=None):
    """Walking left (step 0..3), or on its back (back = 0 or 1)."""
    img = new(24, 15)
    if back is None:
        disc(img, 13, 8, 9, 7, ramp + 9)
        for y in range(15):
            for x in range(24):
                if img[y][x] and y > 9:
                    img[y][x] = 0
        rect(img, 5, 10, 21, 10, ramp + 4)
        disc(img, 11, 4, 3, 2, ramp + 14)  # shine
        for x in range(6, 21, 5):
            put(img, x, 7, ramp + 6)
        # head, eye
        disc(img, 3, 7, 3, 3, SKIN + 10)
        put(img, 2, 6, GREY + 31)
        put(img, 1, 6, GREY)
        # feet
        offs = [(0, 2), (1, 1), (2, 0), (1, 1)][step]
        rect(img, 7 - offs[0], 11, 9 - offs[0], 14, SKIN + 9)
        rect(img, 17 - offs[1], 11, 19 - offs[1], 14, SKIN + 9)
    else:
        disc(img, 12, 7, 9, 6, ramp + 9)
        for y in range(15):
            for x in range(24):
                if img[y][x] and y < 5:
                    img[y][x] = 0
        rect(img, 4, 5, 20, 5, ramp + 4)
        rect(img, 6, 6, 18, 8, YELLOW + 9)  # belly plates
        for x in (9, 13, 17):
            rect(img, x, 6, x, 8, YELLOW + 5)
        kick = back
        rect(img, 6 - kick, 1 + kick, 8 - kick, 4, SKIN + 9)
        rect(img, 16 + kick, 2 - kick, 18 + kick, 4, SKIN + 9)
        disc(img, 21, 9, 2, 2, SKIN + 10)
    return img


tsprites = []
for level, ramp in enumerate(SHELL_RAMP):
    walk = [turtle(s, ramp) for s in range(4)]
    for s in range(4):
        tsprites.append((f"level{level}_left{s}", walk[s]))
    for s in range(4):
        tsprites.append((f"level{level}_right{s}", mirror(walk[s])))
    tsprites.append((f"level{level}_back0", turtle(0, ramp, 0)))
    tsprites.append((f"level{level}_back1", turtle(0, ramp, 1)))
write_set(f"{OUT}/turtles.txt",
          "Turtles: 30 sprites of 24 x 15, ten for each speed level (green, blue, red\n"
          "shells): walking left 0-3, walking right 4-7, on the back 8 and 9.",
          tsprites)

# ---- logo: 202 x 21 -------------------------------------------------------
FONT5 = {
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    " ": ["....."] * 7,
}
logo = new(202, 21)
title = "SHELL FLIP"
scale_x, scale_y, gap = 2, 3, 3
width = len(title) * (5 * scale_x + gap) - gap
x0 = (202 - width) // 2
for i, ch in enumerate(title):
    for y, row in enumerate(FONT5[ch]):
        for x, p in enumerate(row):
            if p == "#":
                rect(logo, x0 + i * (5 * scale_x + gap) + x * scale_x, y * scale_y,
                     x0 + i * (5 * scale_x + gap) + x * scale_x + scale_x - 1, y * scale_y + scale_y - 1, LOGO)
for y in range(21):
    for x in range(22):
        if players[0][y][x]:
            logo[y][180 + x] = players[0][y][x]
        if mirror(players[7])[y][x]:
            logo[y][x] = mirror(players[7])[y][x]
write_set(f"{OUT}/logo.txt",
          "The logo: 202 x 21, the title lettering in colour 176 (which the title\n"
          "screen cycles) and Pim at each end.",
          [("logo", logo)])

write_set(f"{OUT}/background.txt",
          "The level, 320 x 200: pipes in the top corners and on the floor, the\n"
          "blue platforms of the level table, a brick floor from row 188; all else\n"
          "colour 0, so that turtles drawn behind pass behind the scenery.",
          [("background", bg)])
