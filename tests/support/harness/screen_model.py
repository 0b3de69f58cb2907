"""What the saver should show, in screenshot pixels, and the checks against a screenshot.

Owns the geometry that maps grid points and glyph cells of a monitor to pixels, the
clock face as the test expects it from the data in tests/data (face_data), and the
checks of the face, the dots' shapes, the grid and the areas no window covers.
"""

import math
import struct

from .face_data import weekday_of


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


GRID_PITCH = f32(2.0 / 71.0)
GRID_HALF_ROWS = 35
DOT_HALF_SIZE = f32(0.8 / 71.0)
ZOOM_STEPS = (f32(1.0), f32(0.75), f32(0.5))
VIEW_MARGIN = 0.9
GRID_GRAY_MAX = 24


def describe(rgb, face=None):
    if face is not None:
        for name, value in face.palette.items():
            if value == rgb:
                return name
    return "rgb%s" % (rgb,)


def is_gray(rgb, highest=255):
    return rgb[0] == rgb[1] == rgb[2] and rgb[0] <= highest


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

# Cells around the face that it never lights: columns -21..21, rows -10..10.
FACE_BOX = (-21, 21, -10, 10)
# See ghost_extra_cells.
GHOST_POSITIONS_MIN = 4


def expected_face(face, t):
    """{(column, row_down): (draw, glyph, rgb)} for the time t, from the last draw over
    each cell, as on screen."""
    cells = {}
    for draw in face.layout:
        glyph = draw.glyph_of(t)
        rgb = face.colour_of(draw, t)
        for column, row in face.tables[draw.table].lit_cells(glyph):
            cells[(draw.x0 + column, draw.y0 + row)] = (draw, glyph, rgb)
    return cells


class FaceReport:
    """One screenshot's face against the face of one time.

    Every cell must show exactly its colour. A frame can get a few cells wrong on its
    own: a drop-out leaves the rest of a glyph row out (a digit's cell then shows the
    ghost drawn under it), a flicker draws a dot or a glyph in gray. Such a cell is right
    in the next frames, while a wrong cell in a glyph is wrong in every frame that shows
    that glyph. So a cell wrong here is excused when another screenshot of the same
    check saw the same cell of the same glyph right (passed_with).
    """

    def __init__(self, face, monitor, t, zoom):
        self.face, self.monitor, self.t, self.zoom = face, monitor, t, zoom
        self._monitor_name = repr(monitor)
        self.glyph_cells = 0
        self.checked = 0
        self.wrong = {}          # key -> (element, cell, seen, expected or None for a grid gray)
        self.right_keys = set()  # keys of the cells seen as they should be
        self.exact_centres = []  # (cell, colour) of the face's cells seen exactly

    def key(self, element, glyph, cell, expected):
        """Names one cell of one glyph shown in one colour on one monitor."""
        return (self._monitor_name, element, glyph, cell, expected)

    def see(self, key, right, what):
        if right:
            self.right_keys.add(key)
        else:
            self.wrong[key] = what

    def passed(self):
        return not self.wrong

    def unexcused(self, others):
        """The wrong cells that no other screenshot saw right."""
        seen_right = set().union(*(other.right_keys for other in others))
        return [key for key in self.wrong if key not in seen_right]

    def passed_with(self, others):
        return not self.unexcused(others)

    def summary(self, others=()):
        text = (f"face on {self.monitor} for {self.t:%H:%M:%S} weekday {weekday_of(self.t)} day {self.t.day} "
                f"at zoom {self.zoom}: "
                f"{len(self.exact_centres)}/{self.glyph_cells} glyph cells exact, "
                f"{self.checked - self.glyph_cells} cells around them checked")
        if self.wrong:
            excused = set(self.wrong) - set(self.unexcused(others))
            shown = [f"{element} ({cell[0]},{cell[1]}) is {describe(seen, self.face)}, expected "
                     f"{describe(expected, self.face) if expected else 'a grid gray'}"
                     f"{' (right in another screenshot)' if key in excused else ''}"
                     for key, (element, cell, seen, expected) in self.wrong.items()]
            text += f"; {len(self.wrong)} cells wrong: " + "; ".join(shown[:8])
        return text


def check_face(image, monitor, zoom, face, t):
    view = monitor.view(zoom)
    expectations = expected_face(face, t)
    report = FaceReport(face, monitor, t, zoom)
    report.glyph_cells = len(expectations)
    for cell, (draw, glyph, rgb) in sorted(expectations.items()):
        seen = pixel_at(image, *view.cell(*cell))
        report.checked += 1
        if seen == rgb:
            report.exact_centres.append((cell, rgb))
        report.see(report.key(draw.element, glyph, cell, rgb), seen == rgb, (draw.element, cell, seen, rgb))
    # Everything else in the box around the face is the grid's or the noise's gray.
    left, right, top, bottom = FACE_BOX
    for column in range(left, right + 1):
        for row in range(top, bottom + 1):
            if (column, row) in expectations:
                continue
            px, py = view.cell(column, row)
            if not view.dot_inside(px, py, margin=0):
                continue
            seen = pixel_at(image, px, py)
            report.checked += 1
            report.see(report.key("no glyph", None, (column, row), None), is_gray(seen, GRID_GRAY_MAX),
                       ("no glyph", (column, row), seen, None))
    ghost_extra_cells(report, image, view, face, t, expectations)
    return report


def ghost_extra_cells(report, image, view, face, t, expectations):
    """Cells a ghost glyph should leave unlit but shows in the ghost colour at every
    position where it is drawn. One grid dot has the ghost's gray by chance (1 in 25),
    so only a ghost drawn at GHOST_POSITIONS_MIN positions or more (the six big digits)
    tells a lit cell from the grid."""
    groups = {}
    for draw in face.layout:
        if draw.colour == "GHOST":
            groups.setdefault((draw.table, draw.glyph_of(t)), []).append(draw)
    for (stem, glyph), draws in groups.items():
        table = face.tables[stem]
        if len(draws) < GHOST_POSITIONS_MIN:
            continue
        for column in range(table.width):
            for row in range(table.height):
                if (column, row) in table.lit_cells(glyph):
                    continue
                cells = [(d.x0 + column, d.y0 + row) for d in draws]
                if any(cell in expectations for cell in cells):
                    continue
                lit = all(pixel_at(image, *view.cell(*cell)) == face.ghost for cell in cells)
                where = f"{stem} glyph {glyph} ghost at all {len(draws)} positions"
                report.see(report.key(where, glyph, (column, row), None), not lit, (where, cells[0], face.ghost, None))


def best_face(image, monitor, zoom, face, candidates):
    """The report of the candidate time the screenshot matches best."""
    reports = [check_face(image, monitor, zoom, face, t) for t in candidates]
    return min(reports, key=lambda r: len(r.wrong))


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


def saver_checks(face, monitors, times_now, fg_zoom=0, bg_zoom=0, face_shape=None, grid_shape=None):
    """Checks of every monitor: the face at the clock's zoom, the grid at the background's.

    `times_now()` lists the times the clock may show; the face must match one of them.
    """
    def checks(image):
        times = times_now()
        reports = []
        for monitor in monitors:
            face_report = best_face(image, monitor, fg_zoom, face, times)
            reports.append(face_report)
            if face_shape is not None:
                reports.append(check_face_shape(image, monitor, fg_zoom, face_report, face_shape == "octagon"))
            reports.append(check_grid(image, monitor, bg_zoom, exclude=[face_box_pixels(monitor, fg_zoom)],
                                      shape=grid_shape))
        return reports

    return checks


def screen_for(circle_cl, circle_fg, circle_bg, scl_fg, scl_bg):
    """How the screen checks see a set of loaded settings (keyword arguments of saver_checks).

    The noise repaints grid dots in its own shape; with octagon noise over square grid
    dots a dot's corners keep their old gray, so the grid's shape is checked only where
    the noise cannot blur it beyond the check's share.
    """
    grid_shape = "octagon" if circle_bg else "square"
    if circle_fg and not circle_bg:
        grid_shape = None
    return {
        "fg_zoom": scl_fg,
        "bg_zoom": scl_bg,
        "face_shape": "octagon" if circle_cl else "square",
        "grid_shape": grid_shape,
    }
