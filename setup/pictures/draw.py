#!/usr/bin/env python3
"""draw.py: draws the setup program's pictures and writes them as XPM sources.

The pictures are ours: the wizard's side picture (120 x 261), its icon (32 x 32)
and the empty and ticked boxes of the component list (11 x 11). Shapes are
sampled 4 x 4 per pixel for smooth edges. Run it from anywhere; it rewrites the
.xpm files beside it, which the build compiles in:

    python3 setup/pictures/draw.py
"""
import math
import os

NAVY = (16, 40, 82)
TEAL = (18, 140, 160)
ACCENT = (32, 108, 204)
ACCENT_DARK = (22, 78, 160)
BORDER = (138, 148, 163)
WHITE = (255, 255, 255)
WINDOW = (247, 248, 250)  # the window background the icon's edges blend into
SAMPLES = 4

# Characters for colour codes: printable, and none that a C string must escape.
CODE_CHARS = (" .XoO+@#$%&*=-;:>,<1234567890qwertyuipasdfghjklzxcvbnmMNBVCZASDFGHJKLPIUYTREWQ!~^/()_`'][{}|")


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def over(base, colour, alpha):
    return mix(base, colour, alpha)


def in_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def near_segment(x, y, a, b, width):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2


def near_path(x, y, points, width):
    return any(near_segment(x, y, points[i], points[i + 1], width) for i in range(len(points) - 1))


def in_rounded_rect(x, y, left, top, right, bottom, r):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def render(width, height, shade):
    """shade(x, y) gives (r, g, b, alpha) at a point; averaged over the samples."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = shade(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            n = SAMPLES * SAMPLES
            alpha = total[3] / n
            colour = tuple(total[i] / total[3] for i in range(3)) if total[3] else (0, 0, 0)
            row.append((colour, alpha))
        rows.append(row)
    return rows


def box_glyph(x, y, cx, cy, size, stroke):
    """An open box (no lid) with an arrow going into it, centred at cx, cy; True on its lines."""
    s = size / 2
    lid_y = cy - s * 0.05
    box = [(cx - s, lid_y), (cx - s, cy + s), (cx + s, cy + s), (cx + s, lid_y)]
    flaps = [[(cx - s, lid_y), (cx - s * 1.35, lid_y - s * 0.45)], [(cx + s, lid_y), (cx + s * 1.35, lid_y - s * 0.45)]]
    arrow = [(cx, cy - s * 1.5), (cx, cy + s * 0.5)]
    head = [(cx - s * 0.42, cy + s * 0.08), (cx, cy + s * 0.52), (cx + s * 0.42, cy + s * 0.08)]
    return (near_path(x, y, box, stroke) or any(near_path(x, y, f, stroke) for f in flaps)
            or near_path(x, y, arrow, stroke) or near_path(x, y, head, stroke))


def side_shade(x, y):
    t = y / 261
    colour = mix(NAVY, TEAL, t * 0.85 + (x / 120) * 0.15)
    for cx, cy, r, a in ((112, 30, 78, 0.07), (112, 30, 46, 0.06), (0, 236, 70, 0.07), (30, 120, 9, 0.10),
                         (96, 205, 5, 0.16), (18, 52, 4, 0.14)):
        if in_circle(x, y, cx, cy, r):
            colour = over(colour, WHITE, a)
    for i in range(4):
        if near_segment(x, y, (-10, 250 - i * 14), (130, 170 - i * 14), 1.0):
            colour = over(colour, WHITE, 0.05)
    if box_glyph(x, y, 60, 152, 52, 4.2):
        colour = over(colour, WHITE, 0.92)
    return colour + (1.0,)


def icon_shade(x, y):
    if not in_rounded_rect(x, y, 1, 1, 31, 31, 7):
        return (0, 0, 0, 0.0)
    colour = mix(ACCENT_DARK, TEAL, (x + y) / 64)
    if box_glyph(x, y, 16, 18.5, 13, 2.4):
        colour = WHITE
    return colour + (1.0,)


def flatten(rows, background):
    """Pixels of coverage under a third become transparent; the rest is blended opaque."""
    flat = []
    for row in rows:
        out = []
        for colour, alpha in row:
            out.append(None if alpha < 0.34 else tuple(round(c) for c in over(background, colour, alpha)))
        flat.append(out)
    return flat


def box_pixels(ticked):
    fill, edge = (ACCENT, ACCENT_DARK) if ticked else (WHITE, BORDER)
    tick = {(8, 3), (7, 4), (8, 4), (2, 5), (6, 5), (7, 5), (2, 6), (3, 6), (5, 6), (6, 6), (3, 7), (4, 7), (5, 7),
            (4, 8)}
    rows = []
    for y in range(11):
        row = []
        for x in range(11):
            corner = x in (0, 10) and y in (0, 10)
            if corner:
                row.append(None)
            elif x in (0, 10) or y in (0, 10):
                row.append(edge)
            elif ticked and (x, y) in tick:
                row.append(WHITE)
            else:
                row.append(fill)
        rows.append(row)
    return rows


def quantise(rows, step):
    return [[None if c is None else tuple(min(255, round(v / step) * step) for v in c) for c in row] for row in rows]


def write_xpm(path, name, rows):
    colours = sorted({c for row in rows for c in row if c is not None})
    per_pixel = 1 if len(colours) + 1 <= len(CODE_CHARS) else 2
    codes = {}
    for index, colour in enumerate([None] + colours):
        if per_pixel == 1:
            codes[colour] = CODE_CHARS[index]
        else:
            codes[colour] = CODE_CHARS[index // len(CODE_CHARS)] + CODE_CHARS[index % len(CODE_CHARS)]
    assert len(codes) <= len(CODE_CHARS) ** per_pixel
    lines = ['"%d %d %d %d",' % (len(rows[0]), len(rows), len(codes), per_pixel)]
    for colour, code in codes.items():
        value = "None" if colour is None else "#%02X%02X%02X" % colour
        lines.append('"%s c %s",' % (code, value))
    for row in rows:
        lines.append('"%s",' % "".join(codes[c] for c in row))
    lines[-1] = lines[-1].rstrip(",")
    with open(path, "w") as out:
        out.write("/* XPM */\n/* Drawn by draw.py beside this file. */\n")
        out.write("static const char *const %s[] = {\n%s\n};\n" % (name, "\n".join(lines)))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    side = flatten(render(120, 261, side_shade), NAVY)
    write_xpm(os.path.join(here, "side.xpm"), "side_xpm", quantise(side, 3))
    icon = flatten(render(32, 32, icon_shade), WINDOW)
    write_xpm(os.path.join(here, "icon.xpm"), "icon_xpm", quantise(icon, 2))
    write_xpm(os.path.join(here, "nocheck.xpm"), "nocheck_xpm", box_pixels(False))
    write_xpm(os.path.join(here, "check.xpm"), "check_xpm", box_pixels(True))


if __name__ == "__main__":
    main()
