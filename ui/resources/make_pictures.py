#!/usr/bin/env python3
"""Draws every picture of the mirvo window and writes them beside this script.

Run it after changing a drawing: it rewrites all PNG files under icons/, states/
and pages/, splash.png, and mirvo.qrc (which lists each of them).  It needs
nothing but the Python 3 standard library, so the pictures can be remade on any
machine, and the same input always gives the same bytes.

Drawing model: a picture is built from filled polygons in "design units" (most
icons are drawn on a 16 unit grid and scaled to their pixel size).  Polygons are
rasterised by a scanline filler with several sub-scanlines per pixel row and
exact horizontal coverage, which gives clean antialiased edges.  The flat style
draws each object in its fill colour with a darker outline of one pixel (a few
pixels on the large emblem) that lies outside the design shape, so shapes drawn
on the grid stay sharp at 16 px and 32 px alike.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SUBROWS = 8  # sub-scanlines per pixel row


# ---------------------------------------------------------------- colours

def rgb(hexcode, alpha=1.0):
    h = hexcode.lstrip("#")
    return (int(h[0:2], 16) / 255.0, int(h[2:4], 16) / 255.0,
            int(h[4:6], 16) / 255.0, alpha)


def mix(c1, c2, t):
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


# A palette entry is (fill, outline); the outline is a darker shade of the fill.
GREEN = (rgb("#66BB6A"), rgb("#2E7D32"))
RED = (rgb("#EF5350"), rgb("#B71C1C"))
BLUE = (rgb("#42A5F5"), rgb("#1565C0"))
SKY = (rgb("#BBDEFB"), rgb("#1565C0"))
AMBER = (rgb("#FFCA28"), rgb("#A66C00"))
PAPER = (rgb("#FFFFFF"), rgb("#607D8B"))
STEEL = (rgb("#B0BEC5"), rgb("#455A64"))
SLATE = (rgb("#78909C"), rgb("#37474F"))
CARD = (rgb("#DDB47C"), rgb("#8A6235"))
LEATHER = (rgb("#A86F45"), rgb("#5A3418"))
GREY = (rgb("#CFD8DC"), rgb("#78909C"))
INK = rgb("#78909C")
DARK = rgb("#37474F")
WHITE = rgb("#FFFFFF")
SCREEN = rgb("#64B5F6")
LED = rgb("#43A047")
SAND = rgb("#FFB300")


# ---------------------------------------------------------------- PNG output

def write_png(path, width, height, rgba):
    """Writes 8-bit RGBA rows (bytes, width*4 per row) as a PNG file."""
    raw = bytearray()
    stride = width * 4
    for y in range(height):
        raw.append(0)  # filter: none
        raw += rgba[y * stride:(y + 1) * stride]

    def chunk(kind, data):
        body = kind + data
        return (struct.pack(">I", len(data)) + body
                + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
           + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


# ---------------------------------------------------------------- geometry
# A "shape" is a list of polygons; a polygon is a list of (x, y) points.
# Shapes are united by concatenating their lists (nonzero fill).
# Angles are in degrees, with y pointing down: 0 is right, 90 is down.

def polar(cx, cy, r, deg):
    a = math.radians(deg)
    return (cx + r * math.cos(a), cy + r * math.sin(a))


def arc_points(cx, cy, rx, ry, a0, a1, steps=None):
    if steps is None:
        steps = max(4, int(abs(a1 - a0) / 5))
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / steps)))
            for i in range(steps + 1)]


def rect(x0, y0, x1, y1):
    return [[(x0, y0), (x1, y0), (x1, y1), (x0, y1)]]


def ellipse(cx, cy, rx, ry, steps=72):
    return [arc_points(cx, cy, rx, ry, 0, 360, steps)[:-1]]


def circle(cx, cy, r, steps=72):
    return ellipse(cx, cy, r, r, steps)


def rrect(x0, y0, x1, y1, r):
    pts = (arc_points(x0 + r, y0 + r, r, r, 180, 270, 6)
           + arc_points(x1 - r, y0 + r, r, r, 270, 360, 6)
           + arc_points(x1 - r, y1 - r, r, r, 0, 90, 6)
           + arc_points(x0 + r, y1 - r, r, r, 90, 180, 6))
    return [pts]


def poly(*pts):
    return [list(pts)]


def transform(shape, fn):
    return [[fn(x, y) for x, y in p] for p in shape]


def move(shape, dx, dy):
    return transform(shape, lambda x, y: (x + dx, y + dy))


def rotate(shape, cx, cy, deg):
    a = math.radians(deg)
    c, s = math.cos(a), math.sin(a)
    return transform(shape, lambda x, y: (cx + (x - cx) * c - (y - cy) * s,
                                          cy + (x - cx) * s + (y - cy) * c))


def _dedupe(pts, closed):
    out = []
    for p in pts:
        if not out or math.hypot(p[0] - out[-1][0], p[1] - out[-1][1]) > 1e-9:
            out.append(p)
    if closed and len(out) > 1 and math.hypot(out[0][0] - out[-1][0],
                                              out[0][1] - out[-1][1]) < 1e-9:
        out.pop()
    return out


def _unit(p, q):
    dx, dy = q[0] - p[0], q[1] - p[1]
    n = math.hypot(dx, dy)
    return dx / n, dy / n


def stroke(pts, width, closed=False, cap="round", join="round"):
    """The area covered by a line of the given width along the points."""
    pts = _dedupe(pts, closed)
    hw = width / 2.0
    segs = list(zip(pts, pts[1:] + pts[:1])) if closed else list(zip(pts, pts[1:]))
    out = []
    for i, (p, q) in enumerate(segs):
        ux, uy = _unit(p, q)
        nx, ny = -uy * hw, ux * hw
        a, b = p, q
        if not closed and cap == "square":
            if i == 0:
                a = (p[0] - ux * hw, p[1] - uy * hw)
            if i == len(segs) - 1:
                b = (q[0] + ux * hw, q[1] + uy * hw)
        out.append([(a[0] + nx, a[1] + ny), (b[0] + nx, b[1] + ny),
                    (b[0] - nx, b[1] - ny), (a[0] - nx, a[1] - ny)])
    joints = range(len(pts)) if closed else range(1, len(pts) - 1)
    for i in joints:
        v = pts[i]
        if join == "round":
            out += circle(v[0], v[1], hw, 24)
        else:
            out += _miter(pts[i - 1], v, pts[(i + 1) % len(pts)], hw)
    if not closed and cap == "round":
        out += circle(pts[0][0], pts[0][1], hw, 24)
        out += circle(pts[-1][0], pts[-1][1], hw, 24)
    return out


def _miter(prev, v, nxt, hw):
    u1, u2 = _unit(prev, v), _unit(v, nxt)
    n1, n2 = (-u1[1], u1[0]), (-u2[1], u2[0])
    mx, my = n1[0] + n2[0], n1[1] + n2[1]
    m = math.hypot(mx, my)
    out = []
    for s in (1, -1):
        a = (v[0] + s * hw * n1[0], v[1] + s * hw * n1[1])
        b = (v[0] + s * hw * n2[0], v[1] + s * hw * n2[1])
        cosh = (mx * n1[0] + my * n1[1]) / m if m > 1e-9 else 0.0
        if cosh < 0.3:
            out.append([v, a, b])
        else:
            length = hw / cosh
            out.append([v, a, (v[0] + s * mx / m * length,
                               v[1] + s * my / m * length), b])
    return out


def arrow(x0, y0, x1, y1, shaft, head_w, head_len):
    """A straight arrow from (x0, y0) with its tip at (x1, y1)."""
    ux, uy = _unit((x0, y0), (x1, y1))
    nx, ny = -uy, ux
    bx, by = x1 - ux * head_len, y1 - uy * head_len
    sx, sy = x1 - ux * head_len * 0.5, y1 - uy * head_len * 0.5
    hs, hh = shaft / 2.0, head_w / 2.0
    return [[(x0 + nx * hs, y0 + ny * hs), (sx + nx * hs, sy + ny * hs),
             (sx - nx * hs, sy - ny * hs), (x0 - nx * hs, y0 - ny * hs)],
            [(x1, y1), (bx + nx * hh, by + ny * hh), (bx - nx * hh, by - ny * hh)]]


def arc_arrow(cx, cy, r, a0, a1, shaft, head_w, head_len):
    """An arrow along a circle from angle a0; its head starts at a1 and follows
    the circle, so a pair of these reads as a turning motion."""
    sign = 1 if a1 > a0 else -1
    body = stroke(arc_points(cx, cy, r, r, a0, a1 + sign * 2), shaft, cap="butt")
    tip_angle = a1 + sign * math.degrees(head_len / r)
    hh = head_w / 2.0
    head = [polar(cx, cy, r - hh, a1), polar(cx, cy, r + hh, a1),
            polar(cx, cy, r, tip_angle)]
    return body + [head]


def _area(p):
    return 0.5 * sum(p[i - 1][0] * p[i][1] - p[i][0] * p[i - 1][1]
                     for i in range(len(p)))


def _convex(p):
    sign = 0
    n = len(p)
    for i in range(n):
        a, b, c = p[i - 2], p[i - 1], p[i]
        cross = (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0])
        if abs(cross) > 1e-12:
            if sign == 0:
                sign = 1 if cross > 0 else -1
            elif (cross > 0) != (sign > 0):
                return False
    return True


def grow(shape, d):
    """The shape widened by d on every side (rounded at corners): the area of
    its outline."""
    out = []
    for p in shape:
        p = _dedupe(p, True)
        if len(p) < 3:
            continue
        if _area(p) < 0:
            p = p[::-1]
        if _convex(p):
            out.append(_grow_convex(p, d))
        else:
            # Minkowski sum with a disc: the polygon, a band along each edge
            # and a disc at each corner.
            out.append(p)
            out += stroke(p, 2 * d, closed=True, join="bevel")
            for x, y in p:
                out += circle(x, y, d, 16)
    return out


def _grow_convex(p, d):
    n = len(p)
    normals = []
    for i in range(n):
        ux, uy = _unit(p[i], p[(i + 1) % n])
        normals.append((uy, -ux))  # outward for positive area
    out = []
    for i in range(n):
        n1, n2 = normals[i - 1], normals[i]
        a1 = math.atan2(n1[1], n1[0])
        turn = (math.atan2(n2[1], n2[0]) - a1) % (2 * math.pi)
        if turn > math.pi:
            turn = 0.0
        steps = max(1, int(math.ceil(turn / (math.pi / 8))))
        for j in range(steps + 1):
            a = a1 + turn * j / steps
            out.append((p[i][0] + d * math.cos(a), p[i][1] + d * math.sin(a)))
    return out


# ---------------------------------------------------------------- canvas

class Canvas:
    """An RGBA picture with a current drawing frame: design point (x, y) lands
    on pixel (ox + x*unit, oy + y*unit).  `line` is the outline width in px."""

    def __init__(self, width, height, unit=1.0, line=1.0):
        self.w, self.h = width, height
        self.ox, self.oy, self.unit = 0.0, 0.0, unit
        self.line = line
        self.buf = [0.0] * (4 * width * height)  # premultiplied

    def frame(self, ox, oy, unit, line=None):
        """Sets the drawing frame; returns the old one for restore()."""
        old = (self.ox, self.oy, self.unit, self.line)
        self.ox, self.oy, self.unit = ox, oy, unit
        if line is not None:
            self.line = line
        return old

    def restore(self, old):
        self.ox, self.oy, self.unit, self.line = old

    @property
    def px(self):
        """One outline width in design units."""
        return self.line / self.unit

    # -- drawing

    def fill(self, shape, paint, clip=None, erase=False):
        """Fills the union of the shape's polygons.  `paint` is a colour or a
        function of the design point giving one."""
        cov = self._coverage(shape)
        if clip is not None:
            cut = self._coverage(clip)
            for y in list(cov):
                if y not in cut:
                    del cov[y]
                    continue
                x0, row = cov[y]
                cx0, crow = cut[y]
                cov[y] = (x0, [a * (crow[x0 + i - cx0]
                                    if 0 <= x0 + i - cx0 < len(crow) else 0.0)
                               for i, a in enumerate(row)])
        buf = self.buf
        for y, (x0, row) in cov.items():
            for i, a in enumerate(row):
                if a <= 1e-6:
                    continue
                a = min(a, 1.0)
                x = x0 + i
                k = 4 * (y * self.w + x)
                if erase:
                    for j in range(4):
                        buf[k + j] *= 1.0 - a
                    continue
                if callable(paint):
                    col = paint((x + 0.5 - self.ox) / self.unit,
                                (y + 0.5 - self.oy) / self.unit)
                else:
                    col = paint
                sa = col[3] * a
                keep = 1.0 - sa
                buf[k] = col[0] * sa + buf[k] * keep
                buf[k + 1] = col[1] * sa + buf[k + 1] * keep
                buf[k + 2] = col[2] * sa + buf[k + 2] * keep
                buf[k + 3] = sa + buf[k + 3] * keep

    def erase(self, shape):
        self.fill(shape, None, erase=True)

    def shape(self, shape, pal, clip=None):
        """The flat style: the shape in its fill colour with a darker outline."""
        fill, line = pal
        self.fill(grow(shape, self.px), line, clip)
        self.fill(shape, fill, clip)

    def snap(self, v, axis=0):
        """The design coordinate nearest to v that falls on a pixel edge, so an
        edge drawn there stays sharp at every size."""
        o = self.ox if axis == 0 else self.oy
        return (math.floor(o + v * self.unit + 0.5) - o) / self.unit

    def grid_rect(self, x0, y0, x1, y1, r=0.0):
        """A rectangle (rounded by r) with its edges on pixel edges."""
        x0, x1 = self.snap(x0), self.snap(x1)
        y0, y1 = self.snap(y0, 1), self.snap(y1, 1)
        return rrect(x0, y0, x1, y1, r) if r > 0 else rect(x0, y0, x1, y1)

    # -- rasterising

    def _coverage(self, shape):
        """Coverage of each pixel by the union of the polygons (nonzero rule):
        {row: (first x, [coverage, ...])}."""
        edges = []
        minx, maxx = float("inf"), float("-inf")
        for p in shape:
            if len(p) < 3:
                continue
            if _area(p) < 0:
                p = p[::-1]
            pts = [(self.ox + x * self.unit, self.oy + y * self.unit) for x, y in p]
            for i in range(len(pts)):
                (xa, ya), (xb, yb) = pts[i - 1], pts[i]
                minx, maxx = min(minx, xa), max(maxx, xa)
                if ya == yb:
                    continue
                d = 1
                if ya > yb:
                    xa, ya, xb, yb, d = xb, yb, xa, ya, -1
                edges.append((ya, yb, xa, (xb - xa) / (yb - ya), d))
        cov = {}
        if not edges:
            return cov
        edges.sort()
        x0 = max(0, int(math.floor(minx)))
        x1 = min(self.w, int(math.ceil(maxx)) + 1)
        if x1 <= x0:
            return cov
        y0 = max(0, int(math.floor(edges[0][0])))
        y1 = min(self.h, int(math.ceil(max(e[1] for e in edges))))
        weight = 1.0 / SUBROWS
        nxt, active = 0, []
        for py in range(y0, y1):
            while nxt < len(edges) and edges[nxt][0] < py + 1:
                active.append(edges[nxt])
                nxt += 1
            active = [e for e in active if e[1] > py]
            if not active:
                continue
            row = [0.0] * (x1 - x0)
            for s in range(SUBROWS):
                y = py + (s + 0.5) * weight
                xs = sorted((xa + (y - ya) * slope, d)
                            for ya, yb, xa, slope, d in active if ya <= y < yb)
                wind, start = 0, 0.0
                for x, d in xs:
                    before = wind
                    wind += d
                    if before == 0 and wind != 0:
                        start = x
                    elif before != 0 and wind == 0:
                        _span(row, start - x0, x - x0, weight)
            cov[py] = (x0, row)
        return cov

    # -- output

    def save(self, name):
        out = bytearray()
        for k in range(0, len(self.buf), 4):
            a = self.buf[k + 3]
            if a <= 1e-6:
                out += b"\0\0\0\0"
                continue
            out += bytes(max(0, min(255, int(round(v / a * 255))))
                         for v in self.buf[k:k + 3])
            out.append(max(0, min(255, int(round(a * 255)))))
        write_png(os.path.join(HERE, name), self.w, self.h, out)


def _span(row, a, b, weight):
    n = len(row)
    a, b = max(a, 0.0), min(b, float(n))
    if b <= a:
        return
    ia, ib = int(a), int(b)
    if ia == ib:
        row[ia] += (b - a) * weight
        return
    row[ia] += (ia + 1 - a) * weight
    for i in range(ia + 1, ib):
        row[i] += weight
    if ib < n:
        row[ib] += (b - ib) * weight


# ---------------------------------------------------------------- parts
# Reusable drawings, in design units.

def page(c, x0, y0, x1, y1, fold, lines):
    """A sheet with a folded corner and a row of text for each (end, y)."""
    c.shape(poly((x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)),
            PAPER)
    c.shape(poly((x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)), GREY)
    for x_end, y in lines:
        c.fill(c.grid_rect(x0 + 2, y, x_end, y + 1), INK)


def clock(c, cx, cy, r):
    hand = max(1.0, r / 4.3)
    c.shape(circle(cx, cy, r), BLUE)
    c.fill(circle(cx, cy, r - 1.2 * hand), WHITE)
    c.fill(rect(cx - hand / 2, cy - r * 0.6, cx + hand / 2, cy + hand / 2), DARK)
    c.fill(rect(cx - hand / 2, cy - hand / 2, cx + r * 0.5, cy + hand / 2), DARK)


def gear(c, cx, cy, outer, root, hole, teeth, pal=STEEL, angle=0.0):
    pitch = 360.0 / teeth
    body = circle(cx, cy, root)
    for k in range(teeth):
        a = angle + k * pitch
        body += [[polar(cx, cy, root - 0.4, a - pitch * 0.28),
                  polar(cx, cy, outer, a - pitch * 0.17),
                  polar(cx, cy, outer, a + pitch * 0.17),
                  polar(cx, cy, root - 0.4, a + pitch * 0.28)]]
    c.shape(body, pal)
    c.fill(circle(cx, cy, hole + c.px), pal[1])
    c.erase(circle(cx, cy, hole))


def link_ring(cx, cy, half, r, width, angle):
    """The ring of a chain link: a stadium along `angle`."""
    pts = (arc_points(half, 0, r, r, -90, 90, 24)
           + arc_points(-half, 0, r, r, 90, 270, 24))
    return rotate(move(stroke(pts, width, closed=True), cx, cy), cx, cy, angle)


def half_link(cx, cy, reach, r, width, angle):
    """A broken chain link: a U whose open ends point along `angle`."""
    pts = ([(reach, -r), (0, -r)] + arc_points(0, 0, r, r, 270, 90, 24)[1:-1]
           + [(0, r), (reach, r)])
    return rotate(move(stroke(pts, width), cx, cy), cx, cy, angle)


def server(c, x0, y0, x1, y1, units):
    """A rack of `units` drawers, each with a slot and a green light."""
    gap = 1.0 + 2 * c.px  # two outlines and a clear line between drawers
    h = (y1 - y0 - gap * (units - 1)) / units
    for i in range(units):
        top = y0 + i * (h + gap)
        c.shape(c.grid_rect(x0, top, x1, top + h, min(1.0, h / 4)), STEEL)
        a, b = top + h * 0.3, top + h * 0.7
        c.fill(c.grid_rect(x0 + 1, a, x0 + (x1 - x0) * 0.5, b), SLATE[1])
        c.fill(c.grid_rect(x1 - 3, a, x1 - 1, b, 0.4), LED)


def lock(c, x0, y0, x1, y1):
    w = x1 - x0
    r = w * 0.28
    cx = (x0 + x1) / 2
    shackle = ([(cx - r, y0 + 0.5)] + arc_points(cx, y0 - r * 0.6, r, r, 180, 360)
               + [(cx + r, y0 + 0.5)])
    c.fill(stroke(shackle, max(w * 0.18, c.px)), STEEL[1])
    c.shape(c.grid_rect(x0, y0, x1, y1, 0.5), AMBER)
    c.fill(c.grid_rect(cx - w * 0.1, y0 + (y1 - y0) * 0.3,
                       cx + w * 0.1, y1 - (y1 - y0) * 0.3), DARK)


def monitor(c, x0, y0, x1, y1):
    """A station: screen on a stand. (x0, y0, x1, y1) is the screen's body."""
    cx = (x0 + x1) / 2
    w, h = x1 - x0, y1 - y0
    foot = y1 + h * 0.22
    c.shape(c.grid_rect(cx - h * 0.12, y1, cx + h * 0.12, foot)
            + c.grid_rect(cx - w * 0.3, foot, cx + w * 0.3, foot + h * 0.13, h * 0.04),
            SLATE)
    c.shape(c.grid_rect(x0, y0, x1, y1, h * 0.08), SLATE)
    inset = max(h * 0.1, 1.0 / c.unit)
    sx0, sy0 = c.snap(x0 + inset), c.snap(y0 + inset, 1)
    sx1, sy1 = c.snap(x1 - inset), c.snap(y1 - inset, 1)
    c.fill(rect(sx0, sy0, sx1, sy1), SCREEN)
    c.fill(poly((sx0, sy0), (sx0 + (sx1 - sx0) * 0.55, sy0),
                (sx0, sy0 + (sy1 - sy0) * 0.75)), rgb("#90CAF9"))


def person(c, cx, top, size, pal):
    """A bust: head over shoulders; `size` is its height."""
    head = size * 0.2
    c.shape(poly(*arc_points(cx, top + size, size * 0.36, size * 0.42, 180, 360, 36)),
            pal)
    c.shape(circle(cx, top + head, head), pal)


def tray(c, pal=STEEL):
    """A letter tray seen from the front, its top notched where papers go in."""
    c.shape(rect(2, 11, 14, 14) + poly((2, 8), (5, 8), (6, 11), (2, 11))
            + poly((11, 8), (14, 8), (14, 11), (10, 11)), pal)


def envelope(c, x0, y0, x1, y1):
    c.shape(rect(x0, y0, x1, y1), PAPER)
    cx = (x0 + x1) / 2
    c.fill(stroke([(x0, y0), (cx, y0 + (y1 - y0) * 0.55), (x1, y0)], c.px,
                  join="miter"), PAPER[1])


def cross(c, cx, cy, arm, width, pal=RED):
    c.shape(stroke([(cx - arm, cy - arm), (cx + arm, cy + arm)], width)
            + stroke([(cx + arm, cy - arm), (cx - arm, cy + arm)], width), pal)


def box(c, x0, y0, x1, y1):
    """A carton with a taped lid."""
    c.shape(rect(x0, y0, x1, y1), CARD)
    lid = c.snap(y0 + (y1 - y0) * 0.3, 1)
    c.fill(rect(x0, lid, x1, lid + c.px), CARD[1])
    mid = (x0 + x1) / 2
    c.fill(c.grid_rect(mid - (x1 - x0) * 0.15, y0, mid + (x1 - x0) * 0.15, lid),
           rgb("#F3DDB8"))


# ---------------------------------------------------------------- toolbar
# Drawn on a 16 unit grid; each is made at 16 and 32 px.  Straight edges lie
# on whole units so they stay sharp at 16 px.

def draw_connect(c):
    axis = -45
    # At 16 px the rings are thinner and further apart so their holes stay open.
    if c.unit > 1.5:
        spread, half, r, width = 3.4, 1.9, 2.6, 1.7
    else:
        spread, half, r, width = 3.6, 1.5, 2.8, 0.9
    k = spread / math.sqrt(2)
    c1, c2 = (8 - k, 8 + k), (8 + k, 8 - k)
    first = link_ring(c1[0], c1[1], half, r, width, axis)
    c.shape(first, GREEN)
    c.shape(link_ring(c2[0], c2[1], half, r, width, axis), GREEN)
    # Bring one side of the first link back over the second so they interlock.
    over = rotate(rect(c1[0] + 2.2, c1[1] - 5, c1[0] + 7, c1[1]), c1[0], c1[1], axis)
    c.shape(first, GREEN, clip=over)


def draw_disconnect(c):
    axis = -45
    ux, uy = math.cos(math.radians(axis)), math.sin(math.radians(axis))
    width = 1.7 if c.unit > 1.5 else 0.9
    for s in (-1, 1):
        cx, cy = 8 + s * 4.0 * ux, 8 + s * 4.0 * uy
        c.shape(half_link(cx, cy, 1.3, 2.6, width, axis if s < 0 else axis + 180),
                RED)
    # Sparks where the link broke.
    for s in (-1, 1):
        nx, ny = -uy * s, ux * s
        a = (8 + nx * 2.6, 8 + ny * 2.6)
        b = (8 + nx * 4.6, 8 + ny * 4.6)
        c.fill(stroke([a, b], 1.1, cap="round"), RED[1])


def draw_manual_send(c):
    c.shape(poly((6, 9.5), (6.6, 14.2), (9, 11.8)), BLUE)
    c.shape(poly((1.2, 7), (14.8, 1.2), (6, 9.5)), SKY)
    c.shape(poly((6, 9.5), (14.8, 1.2), (10.8, 14.5)), SKY)


def draw_configure(c):
    gear(c, 8, 8, 6.9, 5.0, 2.0, 8, angle=22.5)


def draw_log(c):
    page(c, 3, 1, 13, 15, 3.5, [(11, 6), (11, 8), (11, 10), (9, 12)])


def draw_history(c):
    page(c, 2, 1, 11, 13, 3, [(9, 5), (9, 7), (6, 9)])
    clock(c, 10.5, 10.5, 4.4)


def draw_update_resources(c):
    for base in (0, 180):
        c.shape(arc_arrow(8, 8, 4.7, base + 195, base + 305, 1.9, 4.8, 3.0), GREEN)


def draw_view_resources(c):
    for y, end in ((2, 15), (6, 15), (10, 6)):
        c.fill(rect(1, y, 3, y + 2), BLUE[1])
        c.fill(rect(5, y, end, y + 2), STEEL[0])
    c.shape(stroke([(12.7, 12.7), (14.4, 14.4)], 2.2), SLATE)
    c.shape(stroke(arc_points(10.5, 10.5, 2.9, 2.9, 0, 360, 48)[:-1], 1.1,
                   closed=True), SLATE)
    c.fill(circle(10.5, 10.5, 2.35), rgb("#E3F2FD", 0.8))


def _corner_arrows(c, inward, near, far):
    for sx, sy in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
        a = (8 + sx * far, 8 + sy * far)
        b = (8 + sx * near, 8 + sy * near)
        tail, tip = (a, b) if inward else (b, a)
        if c.unit > 1.5:
            c.shape(arrow(tail[0], tail[1], tip[0], tip[1], 1.0, 3.6, 2.0), BLUE)
        else:
            # Too small for an outline: solid arrows keep their shape.
            c.fill(arrow(tail[0], tail[1], tip[0], tip[1], 1.3, 4.2, 2.4), BLUE[1])


def draw_compress(c):
    box(c, 5, 5, 11, 11)
    _corner_arrows(c, True, 3.7, 7.6)


def draw_decompress(c):
    # The arrows come out from behind the carton.
    _corner_arrows(c, False, 2.5, 7.7)
    box(c, 5, 5, 11, 11)


def draw_keep_files(c):
    server(c, 1, 1, 12, 12, 2)
    lock(c, 10, 11, 15, 15)


def draw_redownload(c):
    c.shape(rect(2, 12, 14, 14) + rect(2, 8, 4, 14) + rect(12, 8, 14, 14), STEEL)
    c.shape(arrow(8, 1, 8, 11, 2, 8, 5), BLUE)


def draw_delete_taskdb(c):
    cx, rx, ry, top, bottom = 7, 5, 2.0, 3.2, 12.2
    c.shape(rect(cx - rx, top, cx + rx, bottom) + ellipse(cx, bottom, rx, ry), STEEL)
    c.shape(ellipse(cx, top, rx, ry), (rgb("#ECEFF1"), STEEL[1]))
    for y in (top + 3.2, top + 6.4):
        c.fill(stroke(arc_points(cx, y, rx, ry, 180, 0, 24), c.px), STEEL[1])
    cross(c, 11.6, 11.6, 2.1, 2.0)


def draw_about(c):
    c.shape(circle(8, 8, 6.9), BLUE)
    c.fill(circle(8, 4, 1.1), WHITE)
    c.fill(rect(7, 6, 9, 12), WHITE)


TOOLBAR = [
    ("connect", draw_connect), ("disconnect", draw_disconnect),
    ("manual_send", draw_manual_send), ("configure", draw_configure),
    ("log", draw_log), ("history", draw_history),
    ("update_resources", draw_update_resources),
    ("view_resources", draw_view_resources), ("compress", draw_compress),
    ("decompress", draw_decompress), ("keep_files", draw_keep_files),
    ("redownload", draw_redownload), ("delete_taskdb", draw_delete_taskdb),
    ("about", draw_about),
]


# ---------------------------------------------------------------- status, tree

def draw_status(c):
    monitor(c, 1, 1, 15, 10)


def draw_inbox(c):
    c.shape(arrow(8, 1, 8, 10, 2, 8, 4), GREEN)
    tray(c)


def draw_outbox(c):
    c.shape(arrow(8, 10, 8, 1, 2, 8, 4), AMBER)
    tray(c)


def draw_sentbox(c):
    envelope(c, 4, 3, 12, 9)
    tray(c)


def draw_contact_online(c):
    person(c, 8, 1.2, 13.8, GREEN)


def draw_contact_offline(c):
    person(c, 8, 1.2, 13.8, GREY)


# ---------------------------------------------------------------- task states
# 16 x 15.

def draw_waiting(c):
    glass = poly((5, 2), (11, 2), (11, 3.6), (8.7, 7.5), (11, 11.4),
                 (11, 13), (5, 13), (5, 11.4), (7.3, 7.5), (5, 3.6))
    c.shape(glass, (rgb("#E3F2FD"), SLATE[1]))
    c.fill(poly((6.2, 4.2), (9.8, 4.2), (8, 6.6)), SAND)
    c.fill(poly((5.6, 12.5), (10.4, 12.5), (8, 9.8)), SAND)
    c.shape(rect(3, 1, 13, 2) + rect(3, 13, 13, 14), CARD)


def draw_transferring(c):
    c.shape(arrow(1.5, 4, 14.7, 4, 2, 6, 4.6), BLUE)
    c.shape(arrow(14.5, 11, 1.3, 11, 2, 6, 4.6), GREEN)


def draw_athub(c):
    server(c, 1, 1, 11, 12, 2)
    clock(c, 11.5, 10.6, 3.4)


def draw_done(c):
    c.shape(stroke([(2.6, 7.8), (6.1, 11.3), (13.4, 3.6)], 2.6), GREEN)


def draw_error(c):
    cross(c, 8, 7.5, 4.3, 2.6)


def draw_stopped(c):
    c.shape(rrect(3, 3, 13, 12, 1.2), SLATE)
    c.fill(rrect(4, 4, 12, 11, 0.6), rgb("#90A4AE"))


# ---------------------------------------------------------------- pages
# Drawn on a 16 unit grid at 48 px.

def draw_general(c):
    monitor(c, 1, 1.5, 13, 10.5)
    gear(c, 11.8, 11.6, 4.0, 2.9, 1.2, 8)


def draw_contacts(c):
    person(c, 10.6, 1.0, 11.0, BLUE)
    person(c, 6.2, 3.2, 12.3, GREEN)


def draw_business(c):
    c.shape(stroke([(5.5, 4.8), (5.5, 2.8), (10.5, 2.8), (10.5, 4.8)], 1.1,
                   join="miter", cap="butt"), LEATHER)
    c.shape(c.grid_rect(1.2, 4.5, 14.8, 14.2, 1.0), LEATHER)
    band = c.snap(8.6, 1)
    c.fill(rect(1.2, band, 14.8, band + c.px), LEATHER[1])
    c.shape(c.grid_rect(7, 7.7, 9, 9.9, 0.3), AMBER)


# ---------------------------------------------------------------- emblem
# Drawn on a 64 unit grid: two stations trading files around the hub.

def draw_emblem(c):
    centre = 32

    def plate(x, y):
        t = min(1.0, math.hypot(x - 26, y - 24) / 36)
        return mix(rgb("#FFFFFF"), rgb("#BBDEFB"), t)

    c.shape(circle(centre, centre, 30, 144), (plate, BLUE[1]))
    orbit = 20.5
    c.shape(arc_arrow(centre, centre, orbit, 200, 312, 4.2, 10.5, 7.5), GREEN)
    c.shape(arc_arrow(centre, centre, orbit, 20, 132, 4.2, 10.5, 7.5),
            (rgb("#FFA726"), rgb("#B45309")))
    # The hub between them: the same server rack as on the toolbar.
    server(c, centre - 8, centre - 10.5, centre + 8, centre + 10.5, 3)
    for side in (-1, 1):
        x = centre + side * orbit
        monitor(c, x - 7, 25.5, x + 7, 35.5)


# ---------------------------------------------------------------- splash

def draw_splash(c):
    top, bottom = rgb("#F7FAFD"), rgb("#D5E4F1")
    c.fill(rect(0, 0, c.w, c.h), lambda x, y: mix(top, bottom, y / c.h))
    # The emblem keeps to the left two fifths: the title is written from x = 192.
    cx, cy, size = 100, 136, 2.6
    # A soft halo behind the emblem.
    c.fill(circle(cx, cy, 110, 144), lambda x, y: (1, 1, 1, max(
        0.0, 0.55 * (1 - math.hypot(x - cx, y - cy) / 110))))
    c.fill(rect(0, c.h - 6, c.w, c.h), rgb("#1E88E5"))
    c.fill(rect(0, c.h - 7, c.w, c.h - 6), rgb("#1565C0"))
    old = c.frame(cx - 32 * size, cy - 32 * size, size, 2)
    draw_emblem(c)
    c.restore(old)
    border = rgb("#8FA8BF")
    c.fill(rect(0, 0, c.w, 1) + rect(0, c.h - 1, c.w, c.h)
           + rect(0, 0, 1, c.h) + rect(c.w - 1, 0, c.w, c.h), border)


# ---------------------------------------------------------------- making

def make(name, width, height, draw, unit=1.0, line=1.0):
    c = Canvas(width, height, unit, line)
    draw(c)
    c.save(name)
    return name


def make_all():
    names = []
    for base, draw in TOOLBAR:
        names.append(make("icons/%s.png" % base, 16, 16, draw))
        names.append(make("icons/%s@2x.png" % base, 32, 32, draw, unit=2))
    names.append(make("icons/mirvo.png", 256, 256, draw_emblem, unit=4, line=3))
    names.append(make("icons/mirvo_48.png", 48, 48, draw_emblem, unit=0.75))
    names.append(make("icons/mirvo_32.png", 32, 32, draw_emblem, unit=0.5))
    names.append(make("icons/status.png", 16, 16, draw_status))
    for base, draw in (("inbox", draw_inbox), ("outbox", draw_outbox),
                       ("sentbox", draw_sentbox),
                       ("contact_online", draw_contact_online),
                       ("contact_offline", draw_contact_offline)):
        names.append(make("icons/%s.png" % base, 16, 16, draw))
    for base, draw in (("waiting", draw_waiting), ("transferring", draw_transferring),
                       ("athub", draw_athub), ("done", draw_done),
                       ("error", draw_error), ("stopped", draw_stopped)):
        names.append(make("states/%s.png" % base, 16, 15, draw))
    for base, draw in (("general", draw_general), ("contacts", draw_contacts),
                       ("business", draw_business)):
        names.append(make("pages/%s.png" % base, 48, 48, draw, unit=3))
    names.append(make("splash.png", 480, 280, draw_splash))
    write_qrc(names)
    return names


def write_qrc(names):
    lines = ["<!DOCTYPE RCC>", '<RCC version="1.0">', '<qresource prefix="/">']
    lines += ['    <file alias="%s">%s</file>' % (n, n) for n in names]
    lines += ["</qresource>", "</RCC>", ""]
    with open(os.path.join(HERE, "mirvo.qrc"), "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    for n in make_all():
        print(n)
