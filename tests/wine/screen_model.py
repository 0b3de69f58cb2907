"""What the saver should show, in screenshot pixels, and the checks against a screenshot.

Owns the XWD reader and the PNG writer, the geometry that maps grid points and glyph
cells of a monitor to pixels, and the clock face as the test expects it. The glyph
bitmaps are read from render/glyphs.cpp; the layout and the palette are stated here, so
a glyph drawn one cell off or in the wrong colour fails.
"""

import math
import re
import struct
import zlib
from pathlib import Path

SOURCE_ROOT = Path(__file__).resolve().parents[2]


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


GRID_PITCH = f32(2.0 / 71.0)
GRID_HALF_ROWS = 35
DOT_HALF_SIZE = f32(0.8 / 71.0)
ZOOM_STEPS = (f32(1.0), f32(0.75), f32(0.5))
VIEW_MARGIN = 0.9
GRID_GRAY_MAX = 24

GHOST_COLOR = (12, 12, 12)
TIME_COLOR = (76, 38, 0)
DATE_COLOR = (63, 50, 38)
COLOR_NAMES = {GHOST_COLOR: "ghost", TIME_COLOR: "time", DATE_COLOR: "date"}


def describe(rgb):
    return COLOR_NAMES.get(rgb, "rgb%s" % (rgb,))


def is_gray(rgb, highest=255):
    return rgb[0] == rgb[1] == rgb[2] and rgb[0] <= highest


# ---------------------------------------------------------------------------------------
# Images


class Image:
    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb  # bytes, 3 per pixel, rows from the top

    def pixel(self, x, y):
        offset = 3 * (y * self.width + x)
        return tuple(self.rgb[offset:offset + 3])

    def save_png(self, path):
        rows = b"".join(b"\0" + self.rgb[3 * self.width * y:3 * self.width * (y + 1)] for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b"")
        Path(path).write_bytes(png)


def parse_xwd(data):
    """A ZPixmap XWD dump (xwd -root) of a TrueColor screen of 24 or 32 bits per pixel."""
    if len(data) < 100:
        raise ValueError("XWD dump too short")
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, _depth, width, height, _xoffset, byte_order, _unit, _bit_order,
     _pad, bits_per_pixel, bytes_per_line, _visual_class, red_mask, green_mask, blue_mask, _bits_per_rgb,
     _colormap_entries, ncolors) = fields[:20]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError(f"unsupported XWD: version {version}, format {pixmap_format}, {bits_per_pixel} bpp")
    start = header_size + 12 * ncolors
    if len(data) < start + bytes_per_line * height:
        raise ValueError("XWD dump shorter than its header says")
    step = bits_per_pixel // 8
    endian = "<" if byte_order == 0 else ">"

    def shift_of(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [shift_of(mask) for mask in (red_mask, green_mask, blue_mask)]
    out = bytearray(width * height * 3)
    if step == 4 and (red_mask, green_mask, blue_mask) == (0xFF0000, 0xFF00, 0xFF):
        # The usual case: bytes B G R X (LSB first) or X R G B (MSB first).
        order = (2, 1, 0) if byte_order == 0 else (1, 2, 3)
        for y in range(height):
            row = data[start + y * bytes_per_line:start + y * bytes_per_line + 4 * width]
            target = 3 * width * y
            for channel, source in enumerate(order):
                out[target + channel:target + 3 * width:3] = row[source::4]
    else:
        for y in range(height):
            row_start = start + y * bytes_per_line
            for x in range(width):
                raw = data[row_start + x * step:row_start + x * step + step]
                value = int.from_bytes(raw, "little" if endian == "<" else "big")
                for channel, (mask, shift) in enumerate(zip((red_mask, green_mask, blue_mask), shifts)):
                    out[3 * (width * y + x) + channel] = (value & mask) >> shift
    return Image(width, height, bytes(out))


# ---------------------------------------------------------------------------------------
# Geometry of one monitor


class Monitor:
    """A monitor's rectangle in the screenshot and the saver's figures for it."""

    def __init__(self, left, top, width, height):
        self.left, self.top, self.width, self.height = left, top, width, height
        longer, shorter = max(width, height), min(width, height)
        self.aspect = f32(f32(longer) / f32(shorter))
        self.half_columns = int(f32(f32(GRID_HALF_ROWS) * self.aspect))

    def __repr__(self):
        return f"{self.width}x{self.height}+{self.left}+{self.top}"

    def view(self, zoom):
        return View(self, zoom)


class View:
    """set_view(zoom) on one monitor: y from -b to b over the height, x divided by the aspect."""

    def __init__(self, monitor, zoom):
        self.monitor = monitor
        self.zoom = zoom
        self.b = float(ZOOM_STEPS[zoom]) * VIEW_MARGIN
        self.x_scale = f32(1.0 / monitor.aspect)
        m = monitor
        self.pixels_per_unit_x = self.x_scale / self.b * m.width / 2
        self.pixels_per_unit_y = 1.0 / self.b * m.height / 2
        self.pitch_x = GRID_PITCH * self.pixels_per_unit_x
        self.pitch_y = GRID_PITCH * self.pixels_per_unit_y
        self.half_x = DOT_HALF_SIZE * self.pixels_per_unit_x
        self.half_y = DOT_HALF_SIZE * self.pixels_per_unit_y

    def to_pixel(self, x_view, y_view):
        """Screenshot coordinates (fractional) of a view position."""
        m = self.monitor
        px = (x_view * self.x_scale / self.b + 1.0) * m.width / 2 + m.left
        py = (1.0 - y_view / self.b) * m.height / 2 + m.top
        return px, py

    def grid_point(self, column, row_up):
        return self.to_pixel(f32(column * GRID_PITCH), f32(row_up * GRID_PITCH))

    def cell(self, column, row_down):
        return self.grid_point(column, -row_down)

    def dot_inside(self, px, py, margin=1.0):
        m = self.monitor
        return (m.left + margin <= px - self.half_x and px + self.half_x <= m.left + m.width - margin
                and m.top + margin <= py - self.half_y and py + self.half_y <= m.top + m.height - margin)


def pixel_at(image, px, py):
    return image.pixel(int(math.floor(px)), int(math.floor(py)))


# ---------------------------------------------------------------------------------------
# The clock face


def _string_constant(source, name):
    match = re.search(r"const\s+char\s+" + name + r"\s*\[\s*\]\s*=(.*?);", source, re.S)
    if not match:
        raise ValueError(f"{name} not found in render/glyphs.cpp")
    body = re.sub(r"//[^\n]*", "", match.group(1))
    return "".join(re.findall(r'"([^"]*)"', body))


class GlyphTable:
    def __init__(self, name, text, width, height, count):
        if len(text) != width * height * count:
            raise ValueError(f"{name} has {len(text)} cells, expected {count} glyphs of {width} x {height}")
        self.name, self.text, self.width, self.height = name, text, width, height

    def lit_cells(self, glyph):
        """(column, row) of every lit cell, rows from the glyph's top; only '0' is unlit."""
        start = glyph * self.width * self.height
        cells = self.text[start:start + self.width * self.height]
        return [(i % self.width, i // self.width) for i, c in enumerate(cells) if c != "0"]


def load_glyph_tables():
    source = (SOURCE_ROOT / "render" / "glyphs.cpp").read_text()
    tables = {
        "BIG_DIGITS": GlyphTable("BIG_DIGITS", _string_constant(source, "BIG_DIGITS"), 5, 9, 10),
        "SMALL_DIGITS": GlyphTable("SMALL_DIGITS", _string_constant(source, "SMALL_DIGITS"), 4, 7, 10),
        "WEEKDAY_GLYPHS": GlyphTable("WEEKDAY_GLYPHS", _string_constant(source, "WEEKDAY_GLYPHS"), 7, 5, 7),
        "COLON_GLYPHS": GlyphTable("COLON_GLYPHS", _string_constant(source, "COLON_GLYPHS"), 1, 9, 3),
    }
    # The ghost layer relies on these: big 8 covers every big digit, colon 2 both pairs.
    big, colon = tables["BIG_DIGITS"], tables["COLON_GLYPHS"]
    for digit in range(10):
        if not set(big.lit_cells(digit)) <= set(big.lit_cells(8)):
            raise ValueError(f"big digit {digit} lights a cell that big 8 does not")
    if set(colon.lit_cells(2)) != set(colon.lit_cells(0)) | set(colon.lit_cells(1)):
        raise ValueError("colon glyph 2 is not the two pairs together")
    if colon.lit_cells(0) != [(0, 2), (0, 6)] or colon.lit_cells(1) != [(0, 3), (0, 5)]:
        raise ValueError("colon glyph 0 must light rows 2 and 6, glyph 1 rows 3 and 5")
    return tables


# The face as drawn in this order, each row: element, table, glyph of the time, top-left
# column and row (rows grow downward), colour ("seconds" alternates with the second).
def _weekday(t):
    return (t.weekday() + 1) % 7  # Sunday 0


FACE_LAYOUT = (
    ("ghost hour tens", "BIG_DIGITS", lambda t: 8, -19, -8, "ghost"),
    ("ghost hour units", "BIG_DIGITS", lambda t: 8, -13, -8, "ghost"),
    ("ghost minute tens", "BIG_DIGITS", lambda t: 8, -5, -8, "ghost"),
    ("ghost minute units", "BIG_DIGITS", lambda t: 8, 1, -8, "ghost"),
    ("ghost second tens", "BIG_DIGITS", lambda t: 8, 9, -8, "ghost"),
    ("ghost second units", "BIG_DIGITS", lambda t: 8, 15, -8, "ghost"),
    ("ghost left colon", "COLON_GLYPHS", lambda t: 2, -7, -8, "ghost"),
    ("ghost right colon", "COLON_GLYPHS", lambda t: 2, 7, -8, "ghost"),
    ("hour tens", "BIG_DIGITS", lambda t: t.hour // 10, -19, -8, "time"),
    ("hour units", "BIG_DIGITS", lambda t: t.hour % 10, -13, -8, "time"),
    ("minute tens", "BIG_DIGITS", lambda t: t.minute // 10, -5, -8, "time"),
    ("minute units", "BIG_DIGITS", lambda t: t.minute % 10, 1, -8, "time"),
    ("weekday", "WEEKDAY_GLYPHS", _weekday, -13, 3, "date"),
    ("day tens", "SMALL_DIGITS", lambda t: t.day // 10, -4, 2, "date"),
    ("day units", "SMALL_DIGITS", lambda t: t.day % 10, 2, 2, "date"),
    ("second tens", "BIG_DIGITS", lambda t: t.second // 10, 9, -8, "seconds"),
    ("second units", "BIG_DIGITS", lambda t: t.second % 10, 15, -8, "seconds"),
    ("left colon", "COLON_GLYPHS", lambda t: t.second % 2, -7, -8, "seconds"),
    ("right colon", "COLON_GLYPHS", lambda t: t.second % 2, 7, -8, "seconds"),
)

# Cells around the face that it never lights: columns -21..21, rows -10..10.
FACE_BOX = (-21, 21, -10, 10)


def seconds_color(t):
    return TIME_COLOR if t.second % 2 else DATE_COLOR


def slot_of(element):
    """The glyph position a draw belongs to: a ghost shares it with the glyph over it."""
    return element[len("ghost "):] if element.startswith("ghost ") else element


def expected_face(tables, t):
    """{(column, row_down): (slot, colour, allowed non-gray colours)} for the time t.

    A later draw over the same cell replaces the earlier one, as on screen. The allowed
    colours are those a cell may show besides grays: drop-outs leave what was drawn there
    before and flickers draw grays, but no cell ever takes a colour no glyph gives it.
    """
    cells = {}
    for element, table_name, glyph_of, x0, y0, colour in FACE_LAYOUT:
        table = tables[table_name]
        rgb = {"ghost": GHOST_COLOR, "time": TIME_COLOR, "date": DATE_COLOR, "seconds": seconds_color(t)}[colour]
        for column, row in table.lit_cells(glyph_of(t)):
            cells[(x0 + column, y0 + row)] = (slot_of(element), rgb)
    expectations = {}
    for cell, (slot, rgb) in cells.items():
        if "second" in slot or "colon" in slot:
            allowed = {TIME_COLOR, DATE_COLOR}  # the other colour is last second's
        elif rgb == GHOST_COLOR:
            allowed = set()
        else:
            allowed = {rgb}
        expectations[cell] = (slot, rgb, allowed)
    return expectations


class SlotCount:
    def __init__(self):
        self.lit = []    # (cell, seen, expected) of the glyph's lit cells
        self.ghost = []  # the same for the cells of the slot that only the ghost lights

    @staticmethod
    def misses(cells):
        return sum(seen != expected for _, seen, expected in cells)

    @staticmethod
    def allowance(total):
        # A drop-out takes the rest of a row, a flicker single dots; a glyph with two
        # dots (a colon) may lose one of them, never both.
        return min(max(total - 1, 0), max(1, math.ceil(0.3 * total)))


class FaceReport:
    def __init__(self, t, zoom):
        self.t = t
        self.zoom = zoom
        self.slots = {}
        self.gray_glyphs = []
        self.problems = []
        self.exact_centres = []  # (cell, colour) of lit and ghost cells seen exactly

    def totals(self):
        lit = [c for slot in self.slots.values() for c in slot.lit if slot not in self._gray_slots()]
        ghost = [c for slot in self.slots.values() for c in slot.ghost]
        return (len(lit) - SlotCount.misses(lit), len(lit), len(ghost) - SlotCount.misses(ghost), len(ghost))

    def _gray_slots(self):
        return [self.slots[name] for name in self.gray_glyphs]

    @property
    def score(self):
        lit_exact, lit_total, ghost_exact, ghost_total = self.totals()
        return (lit_exact + ghost_exact - 50 * len(self.problems)) / max(1, lit_total + ghost_total)

    def slot_failures(self):
        failures = []
        for name, slot in self.slots.items():
            for kind, cells in (("lit", slot.lit), ("ghost", slot.ghost)):
                if kind == "lit" and name in self.gray_glyphs:
                    continue
                missed = SlotCount.misses(cells)
                if missed > SlotCount.allowance(len(cells)):
                    wrong = [f"({c[0]},{c[1]}) {describe(seen)}" for c, seen, expected in cells if seen != expected]
                    failures.append(f"{name}: {missed} of {len(cells)} {kind} cells not "
                                    f"{describe(cells[0][2])}: " + ", ".join(wrong[:6]))
        return failures

    def passed(self, threshold=0.95):
        lit_exact, lit_total, ghost_exact, ghost_total = self.totals()
        return (not self.problems and len(self.gray_glyphs) <= 1 and not self.slot_failures()
                and lit_exact >= threshold * lit_total and ghost_exact >= threshold * ghost_total)

    def summary(self):
        lit_exact, lit_total, ghost_exact, ghost_total = self.totals()
        text = (f"face for {self.t:%H:%M:%S} weekday {_weekday(self.t)} day {self.t.day} at zoom {self.zoom}: "
                f"{lit_exact}/{lit_total} lit cells and {ghost_exact}/{ghost_total} ghost cells exact")
        if self.gray_glyphs:
            text += f"; wholly gray (flickered) glyphs: {self.gray_glyphs}"
        failures = self.slot_failures()
        if failures:
            text += "; glyphs off: " + "; ".join(failures[:6])
        if self.problems:
            text += f"; {len(self.problems)} cells in impossible colours, first: " + "; ".join(self.problems[:8])
        return text


def check_face(image, monitor, zoom, tables, t):
    view = monitor.view(zoom)
    expectations = expected_face(tables, t)
    report = FaceReport(t, zoom)
    for cell, (slot, rgb, allowed) in sorted(expectations.items()):
        seen = pixel_at(image, *view.cell(*cell))
        count = report.slots.setdefault(slot, SlotCount())
        (count.ghost if rgb == GHOST_COLOR else count.lit).append((cell, seen, rgb))
        if seen == rgb:
            report.exact_centres.append((cell, rgb))
        elif not is_gray(seen) and seen not in allowed:
            report.problems.append(f"{slot} cell ({cell[0]},{cell[1]}) is {describe(seen)}, expected {describe(rgb)}")
    # A whole glyph may flicker gray for one frame (about 1.6 in 1000 glyphs): it is not
    # held against the counts, but more than one at once is. Its dots take the flicker
    # grays 25..74, which no other layer draws at a lit cell.
    for name, count in report.slots.items():
        if len(count.lit) >= 2 and all(is_gray(seen) and 25 <= seen[0] <= 74 for _, seen, _ in count.lit):
            report.gray_glyphs.append(name)
    left, right, top, bottom = FACE_BOX
    for column in range(left, right + 1):
        for row in range(top, bottom + 1):
            if (column, row) in expectations:
                continue
            px, py = view.cell(column, row)
            if not view.dot_inside(px, py, margin=0):
                continue
            seen = pixel_at(image, px, py)
            if not is_gray(seen, 74):
                report.problems.append(f"cell ({column},{row}) outside every glyph is {describe(seen)}")
    return report


def best_face(image, monitor, zoom, tables, candidates):
    """The report of the candidate time the screenshot matches best."""
    reports = [check_face(image, monitor, zoom, tables, t) for t in candidates]
    return max(reports, key=lambda r: (r.passed(), r.score))


# ---------------------------------------------------------------------------------------
# Dot shapes

# Where a square dot's corner lies and an octagon leaves it uncovered: 0.85 of the half
# size along both axes (the octagon's edge there is at 0.65). Only used where a dot is at
# least 5 pixels across half its size, so that the sampled pixel is clearly on one side.
CORNER = 0.85
SHAPE_MIN_HALF = 5.0


def corner_pixels(view, px, py):
    dx, dy = CORNER * view.half_x, CORNER * view.half_y
    return [(px + sx * dx, py + sy * dy) for sx in (-1, 1) for sy in (-1, 1)]


class ShapeReport:
    def __init__(self, what, octagon):
        self.what, self.octagon = what, octagon
        self.total = self.matching = 0
        self.problems = []

    def passed(self, share=0.85):
        return not self.problems and self.total > 0 and self.matching >= share * self.total

    def summary(self):
        shape = "octagons" if self.octagon else "squares"
        text = f"{self.what} as {shape}: {self.matching}/{self.total} dots with the shape's corners"
        if self.problems:
            text += "; " + "; ".join(self.problems[:6])
        return text


def check_face_shape(image, monitor, zoom, face_report, octagon):
    """Corners of the face's dots: the dot's own colour for squares, never it for octagons."""
    view = monitor.view(zoom)
    report = ShapeReport(f"clock-face dots at zoom {zoom}", octagon)
    if min(view.half_x, view.half_y) < SHAPE_MIN_HALF:
        report.problems.append(f"dots too small on {monitor} for a shape check")
        return report
    for cell, rgb in face_report.exact_centres:
        corners = [pixel_at(image, x, y) for x, y in corner_pixels(view, *view.cell(*cell))]
        report.total += 1
        if octagon:
            report.matching += all(c != rgb for c in corners)
        else:
            report.matching += all(c == rgb for c in corners)
    return report


# ---------------------------------------------------------------------------------------
# The background grid


class GridReport:
    def __init__(self, monitor, zoom):
        self.monitor, self.zoom = monitor, zoom
        self.dots = self.lit_dots = 0
        self.levels = set()
        self.gaps = 0
        self.problems = []
        self.shape = None
        self.shape_total = self.shape_matching = 0

    def passed(self):
        return (not self.problems and self.dots > 0 and self.lit_dots >= 0.85 * self.dots
                and len(self.levels) >= 20 and self.gaps > 0
                and (self.shape is None or self.shape_matching >= 0.75 * self.shape_total > 0))

    def summary(self):
        text = (f"grid on {self.monitor} at zoom {self.zoom}: {self.dots} dot centres, {self.lit_dots} not black, "
                f"{len(self.levels)} gray levels, {self.gaps} gaps checked")
        if self.shape is not None:
            text += f", {self.shape_matching}/{self.shape_total} dots with the corners of {self.shape}s"
        if self.problems:
            text += f"; {len(self.problems)} wrong pixels, first: " + "; ".join(self.problems[:8])
        return text


def face_box_pixels(monitor, zoom):
    view = monitor.view(zoom)
    left, right, top, bottom = FACE_BOX
    x0, y0 = view.cell(left - 1, top - 1)
    x1, y1 = view.cell(right + 1, bottom + 1)
    return (min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1))


def check_grid(image, monitor, zoom, exclude=(), shape=None):
    """The dim grid of `zoom` covers the monitor: gray 0..24 at every dot centre, black gaps.

    `exclude` holds pixel boxes (the clock face) where other dots lie over the grid. With
    `shape` ("square" or "octagon") the dots' corners are checked too: a square's are its
    own gray, an octagon's the black between dots. The noise repaints some dots in its
    own shape, hence a share rather than all of them.
    """
    view = monitor.view(zoom)
    report = GridReport(monitor, zoom)
    if shape is not None:
        if min(view.half_x, view.half_y) < SHAPE_MIN_HALF:
            report.problems.append(f"dots too small on {monitor} for a shape check")
        report.shape = shape

    def excluded(px, py, hx, hy):
        return any(px + hx >= x0 and px - hx <= x1 and py + hy >= y0 and py - hy <= y1 for x0, y0, x1, y1 in exclude)

    n = monitor.half_columns
    for row in range(-GRID_HALF_ROWS, GRID_HALF_ROWS + 1):
        for column in range(-n, n + 1):
            px, py = view.grid_point(column, row)
            if not view.dot_inside(px, py) or excluded(px, py, view.half_x, view.half_y):
                continue
            seen = pixel_at(image, px, py)
            report.dots += 1
            if not is_gray(seen, GRID_GRAY_MAX):
                report.problems.append(f"grid dot ({column},{row}) at pixel ({int(px)},{int(py)}) is {describe(seen)}")
                continue
            report.levels.add(seen[0])
            report.lit_dots += seen[0] != 0
            if shape is not None:
                corners = [pixel_at(image, x, y) for x, y in corner_pixels(view, px, py)]
                if not all(is_gray(c, GRID_GRAY_MAX) for c in corners):
                    report.problems.append(f"corner of grid dot ({column},{row}) not gray: {corners}")
                report.shape_total += 1
                wanted = (0, 0, 0) if shape == "octagon" else seen
                report.shape_matching += all(c == wanted for c in corners)
            # The gaps right of and above this dot, and the corner between four dots.
            gaps = [(column + 0.5, row), (column, row + 0.5), (column + 0.5, row + 0.5)]
            for gx, gy in gaps:
                gpx, gpy = view.to_pixel(f32(gx * GRID_PITCH), f32(gy * GRID_PITCH))
                x, y = int(math.floor(gpx)), int(math.floor(gpy))
                if not (monitor.left <= x < monitor.left + monitor.width and monitor.top <= y < monitor.top + monitor.height):
                    continue
                if excluded(gpx, gpy, view.half_x, view.half_y):
                    continue
                # Only pixels whose centre lies clearly inside the gap: 0.3 pixel from any dot.
                margin_x = abs((x + 0.5) - gpx) if gx != column else None
                margin_y = abs((y + 0.5) - gpy) if gy != row else None
                gap_half_x = (view.pitch_x - 2 * view.half_x) / 2
                gap_half_y = (view.pitch_y - 2 * view.half_y) / 2
                clear = ((margin_x is not None and gap_half_x - margin_x >= 0.3)
                         or (margin_y is not None and gap_half_y - margin_y >= 0.3))
                if not clear:
                    continue
                report.gaps += 1
                seen_gap = image.pixel(x, y)
                if seen_gap != (0, 0, 0):
                    report.problems.append(f"gap at pixel ({x},{y}) beside grid dot ({column},{row}) is "
                                           f"{describe(seen_gap)}, expected black")
    return report


def looks_drawn(image, monitor, zoom=0):
    """Cheap test while waiting for the window: most dot centres gray, some not black."""
    view = monitor.view(zoom)
    gray = lit = total = 0
    for row in range(-30, 31, 3):
        for column in range(-monitor.half_columns + 2, monitor.half_columns - 1, 3):
            px, py = view.grid_point(column, row)
            if not view.dot_inside(px, py):
                continue
            seen = pixel_at(image, px, py)
            total += 1
            gray += is_gray(seen, GRID_GRAY_MAX)
            lit += is_gray(seen, GRID_GRAY_MAX) and seen[0] > 0
    return total > 0 and gray >= 0.9 * total and lit >= 0.5 * total


# ---------------------------------------------------------------------------------------
# What a whole screenshot should show


class BlankReport:
    """An area that no saver window covers stays black."""

    def __init__(self, box):
        self.box = box
        self.drawn = []

    def passed(self):
        return not self.drawn

    def summary(self):
        text = f"area {self.box} outside every monitor"
        if self.drawn:
            text += f": {len(self.drawn)} pixels not black, first {self.drawn[:5]}"
        return text + (" is black" if not self.drawn else "")


def check_blank(image, box, step=2):
    left, top, right, bottom = box
    report = BlankReport(box)
    for y in range(top, bottom, step):
        for x in range(left, right, step):
            if image.pixel(x, y) != (0, 0, 0):
                report.drawn.append((x, y, image.pixel(x, y)))
    return report


def saver_checks(tables, monitors, times_now, fg_zoom=0, bg_zoom=0, face_shape=None, grid_shape=None):
    """Checks of every monitor: the face at the clock's zoom, the grid at the background's.

    `times_now()` lists the times the clock may show; the face must match one of them.
    """
    def checks(image):
        times = times_now()
        reports = []
        for monitor in monitors:
            face = best_face(image, monitor, fg_zoom, tables, times)
            reports.append(face)
            if face_shape is not None:
                reports.append(check_face_shape(image, monitor, fg_zoom, face, face_shape == "octagon"))
            reports.append(check_grid(image, monitor, bg_zoom, exclude=[face_box_pixels(monitor, fg_zoom)],
                                      shape=grid_shape))
        return reports

    return checks
