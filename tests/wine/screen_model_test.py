"""The Wine screen check against synthetic screenshots, without Wine: the face drawn
exactly passes every check, the marks a frame may carry (a flickered dot, a glyph drawn
wholly gray) pass, and one wrong cell in any glyph of any table fails after the retries.

Each faulty picture is drawn from the test data with one cell of one glyph flipped, as a
typo in the saver's table would draw it, and checked against the data as it is.
"""

import datetime
import math
import random
import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
# The shared harness (tests/support/harness).
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from harness import face_data  # noqa: E402
from harness import screen_model as sm  # noqa: E402
from harness import CaseFailure, Image, first_passing  # noqa: E402

FACE = face_data.load_face_data()
ATTEMPTS = 5  # as the Wine cases take
# The times of the one-monitor Wine cases, and the two ends of the day.
TIMES = [datetime.datetime(2027, 3, 14, 12, 34, 8), datetime.datetime(2027, 11, 5, 20, 7, 33),
         datetime.datetime(2027, 1, 3, 0, 0, 0), datetime.datetime(2027, 1, 2, 23, 59, 59)]


class Screen:
    """One monitor filling the screenshot, with the background grid drawn once: a square
    dot in gray 0 to 24 at every grid point, black between."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.monitor = sm.Monitor(0, 0, width, height)
        self.view = self.monitor.view(0)
        pixels = bytearray(3 * width * height)
        levels = random.Random(71)
        for row in range(-sm.GRID_HALF_ROWS, sm.GRID_HALF_ROWS + 1):
            for column in range(-self.monitor.half_columns, self.monitor.half_columns + 1):
                level = levels.randrange(sm.GRID_GRAY_MAX + 1)
                self.paint_square(pixels, *self.view.grid_point(column, row), (level, level, level))
        self.background = bytes(pixels)

    def paint_square(self, pixels, px, py, rgb):
        """A square dot centred on (px, py): the pixels whose centres it covers."""
        half_x, half_y = self.view.half_x, self.view.half_y
        x0, x1 = max(math.ceil(px - half_x - 0.5), 0), min(math.floor(px + half_x - 0.5), self.width - 1)
        y0, y1 = max(math.ceil(py - half_y - 0.5), 0), min(math.floor(py + half_y - 0.5), self.height - 1)
        row = bytes(rgb) * (x1 - x0 + 1)
        for y in range(y0, y1 + 1):
            start = 3 * (y * self.width + x0)
            pixels[start:start + len(row)] = row

    def draw_face(self, face, t, marks=None):
        """The screenshot of `face` at time t over the grid; `marks` {cell: rgb} painted last."""
        pixels = bytearray(self.background)
        for draw in face.layout:
            rgb = face.colour_of(draw, t)
            for column, row in face.tables[draw.table].lit_cells(draw.glyph_of(t)):
                self.paint_square(pixels, *self.view.cell(draw.x0 + column, draw.y0 + row), rgb)
        for cell, rgb in (marks or {}).items():
            self.paint_square(pixels, *self.view.cell(*cell), rgb)
        return Image(self.width, self.height, pixels)

    def check(self, image, t):
        return sm.check_face(image, self.monitor, 0, FACE, t)


# Large enough for the dots' shapes to be checked (made only by the case that needs it);
# the many small cases use the small one.
SMALL = Screen(640, 480)


def candidates(t):
    """The seconds a running clock may show around t, as the cases ask."""
    return [t + datetime.timedelta(seconds=s) for s in (-1, 0, 1, 2)]


def retried(images, t):
    """The Wine cases' retry loop over the given screenshots, one per attempt."""
    shots = iter(images)
    checks = sm.saver_checks(FACE, [SMALL.monitor], lambda: candidates(t))
    return first_passing(lambda: next(shots), "synthetic", checks, ATTEMPTS, 0, lambda *shot: None)


def time_showing(stem, glyph):
    """A time whose face draws `glyph` of table `stem` in a glyph colour, or else as a
    ghost (colon glyph 2 is only ever the ghost)."""
    draws = [d for d in FACE.layout if d.table == stem]
    start = datetime.datetime(2027, 3, 1, 0, 0, 1)
    for wanted in ([d for d in draws if d.colour != "GHOST"], draws):
        for step in range(400):
            t = start + datetime.timedelta(days=step % 28, hours=step, minutes=7 * step, seconds=13 * step)
            if any(d.glyph_of(t) == glyph for d in wanted):
                return t
    raise AssertionError(f"no time shows {stem} glyph {glyph}")


class ExactPicture(unittest.TestCase):
    def test_the_exact_face_passes_every_check(self):
        large = Screen(1920, 1080)
        for t in TIMES:
            with self.subTest(time=t):
                checks = sm.saver_checks(FACE, [large.monitor], lambda: candidates(t), face_shape="square",
                                         grid_shape="square")
                reports = checks(large.draw_face(FACE, t))
                self.assertTrue(all(r.passed() for r in reports), [r.summary() for r in reports])
                self.assertEqual(reports[0].t, t)


class OneWrongCell(unittest.TestCase):
    """Every cell of every glyph of the four tables, lit instead of unlit or the other
    way round, on a face that shows that glyph."""

    def check_every_cell_of(self, stem):
        table = FACE.tables[stem]
        for glyph in range(len(table.glyphs)):
            t = time_showing(stem, glyph)
            ghost_only = not any(d.glyph_of(t) == glyph for d in FACE.layout if d.table == stem and d.colour != "GHOST")
            for cell in ((column, row) for row in range(table.height) for column in range(table.width)):
                if ghost_only and cell not in table.lit_cells(glyph):
                    # An extra dot in the colons' ghost shows the ghost's gray, which one
                    # grid dot in 25 has too: the stand-in tests hold that glyph's cells.
                    continue
                planted = FACE.with_table(table.with_cell_flipped(glyph, cell))
                # A cell of the colons' ghost shows only on the seconds when the colon
                # over it lights the other pair.
                times = [t, t + datetime.timedelta(seconds=1)] if ghost_only else [t]
                with self.subTest(glyph=glyph, cell=cell, time=t):
                    reports = [SMALL.check(SMALL.draw_face(planted, when), when) for when in times]
                    self.assertFalse(all(r.passed() for r in reports), reports[0].summary())

    def test_big_digits(self):
        self.check_every_cell_of("big_digits")

    def test_colon_glyphs(self):
        self.check_every_cell_of("colon_glyphs")

    def test_weekday_glyphs(self):
        self.check_every_cell_of("weekday_glyphs")

    def test_small_digits(self):
        self.check_every_cell_of("small_digits")

    def test_an_extra_dot_in_the_ghost_of_the_big_digits(self):
        # At 20:07:33 no 8 is lit: the extra cell of the 8 shows only in its ghost, in
        # the same place at all six digit positions.
        t = TIMES[1]
        big = FACE.tables["big_digits"]
        for cell in ((1, 1), (3, 7)):
            with self.subTest(cell=cell):
                planted = FACE.with_table(big.with_cell_flipped(face_data.GHOST_DIGIT, cell))
                report = SMALL.check(SMALL.draw_face(planted, t), t)
                self.assertFalse(report.passed(), report.summary())
                self.assertIn("big_digits glyph 8 ghost at all 6 positions", report.summary())

    def test_fails_after_the_retries_and_names_the_cell(self):
        # A wrong cell of a glyph is wrong in every frame that shows the glyph; with the
        # same picture at every attempt no frame excuses another.
        # 20:07 with one cell of the big 7 missing: the digit reads as a 1 with a stub.
        t = TIMES[1]
        big = FACE.tables["big_digits"]
        planted = FACE.with_table(big.with_cell_flipped(7, (0, 1)))
        with self.assertRaises(CaseFailure) as failure:
            retried([SMALL.draw_face(planted, t)] * ATTEMPTS, t)
        message = str(failure.exception)
        self.assertIn(f"attempt {ATTEMPTS}:", message)
        self.assertIn("minute_units (1,-7) is GHOST_COLOR, expected TIME_COLOR", message)


class MarksOfAFrame(unittest.TestCase):
    """What one frame may get wrong on its own (a flicker, a drop-out, a noise dot where a
    ghost dot dropped out) fails that frame alone, is excused by another frame that shows
    those cells right, and fails when every frame shows it."""

    T = TIMES[0]  # 12:34:08, 14 March, a Sunday

    def cells_of(self, element):
        draw = next(d for d in FACE.layout if d.element == element)
        return sorted((draw.x0 + c, draw.y0 + r) for c, r in FACE.tables[draw.table].lit_cells(draw.glyph_of(self.T)))

    def marks(self):
        hour_units = self.cells_of("hour_units")       # a 2
        minute_tens = self.cells_of("minute_tens")     # a 3
        top_row = [cell for cell in hour_units if cell[1] == -8]
        return [
            ("a flickered dot", {hour_units[3]: (40, 40, 40)}),
            ("a glyph drawn wholly gray", {cell: (30 + i, 30 + i, 30 + i) for i, cell in enumerate(minute_tens)}),
            ("a drop-out: the rest of a row shows the ghost", dict.fromkeys(top_row[2:], FACE.ghost)),
            ("a noise dot where a ghost dot dropped out", {(-13, -7): (2, 2, 2)}),
            ("the other colour on the seconds", {self.cells_of("second_units")[0]: FACE.time}),
        ]

    def test_marks(self):
        rows = self.marks()
        clean = SMALL.draw_face(FACE, self.T)
        for number, (name, marks) in enumerate(rows):
            marked = SMALL.draw_face(FACE, self.T, marks)
            elsewhere = SMALL.draw_face(FACE, self.T, rows[(number + 1) % len(rows)][1])
            with self.subTest(name):
                report = SMALL.check(marked, self.T)
                self.assertFalse(report.passed(), report.summary())
                self.assertEqual(len(report.wrong), len(marks), report.summary())
                retried([marked, clean], self.T)
                retried([marked, elsewhere], self.T)
                with self.assertRaises(CaseFailure):
                    retried([marked] * ATTEMPTS, self.T)


if __name__ == "__main__":
    unittest.main()
