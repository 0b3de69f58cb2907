"""Reads the clock face as the tests state it in tests/data: the four glyph tables, the
palette and the layout of the 19 glyph draws. Nothing here looks at the saver's sources,
so a wrong cell or colour in the product cannot move the expectation with it.
"""

import re
from pathlib import Path

DATA_DIR = Path(__file__).resolve().parents[2] / "data"

# The ghost layer needs these two facts of the pictures; a data file that breaks them
# would make every screen check meaningless, so the reader refuses it.
GHOST_DIGIT = 8
BOTH_COLON_PAIRS = 2


class DataError(ValueError):
    pass


class GlyphTable:
    """One table: every glyph as the set of its lit (column, row) cells, rows downward."""

    def __init__(self, stem, glyphs, width, height):
        self.stem, self.glyphs, self.width, self.height = stem, glyphs, width, height

    def lit_cells(self, glyph):
        return self.glyphs[glyph]

    def with_cell_flipped(self, glyph, cell):
        """A copy with one cell of one glyph lit instead of unlit or the other way round."""
        glyphs = list(self.glyphs)
        glyphs[glyph] = glyphs[glyph] ^ {cell}
        return GlyphTable(self.stem, glyphs, self.width, self.height)


def _content_lines(path):
    """(line number, text) of every line that is neither blank nor a comment."""
    for number, line in enumerate(path.read_text().splitlines(), 1):
        text = line.strip()
        if text and not (text.startswith("#") and not set(text) <= {"#", "."}):
            yield number, text


def read_glyph_table(stem, data_dir=DATA_DIR):
    """glyphs/STEM.txt: "glyph N" headers in order, then one line per row, '#' lit, '.' unlit.

    A comment line starts with '#' and holds other characters too, so a row of all '#'
    is never taken for one.
    """
    path = data_dir / "glyphs" / f"{stem}.txt"
    rows_of = []
    for number, text in _content_lines(path):
        header = re.fullmatch(r"glyph (\d+)", text)
        if header:
            if int(header.group(1)) != len(rows_of):
                raise DataError(f"{path}:{number}: glyph {header.group(1)} out of order")
            rows_of.append([])
        elif rows_of and set(text) <= {"#", "."}:
            rows_of[-1].append(text)
        else:
            raise DataError(f"{path}:{number}: neither a glyph header nor a row of '#' and '.': {text!r}")
    if not rows_of:
        raise DataError(f"{path}: no glyphs")
    width, height = len(rows_of[0][0]) if rows_of[0] else 0, len(rows_of[0])
    glyphs = []
    for index, rows in enumerate(rows_of):
        if len(rows) != height or any(len(row) != width for row in rows):
            raise DataError(f"{path}: glyph {index} is not {width} x {height} like glyph 0")
        glyphs.append(frozenset((column, row) for row, text in enumerate(rows)
                                for column, mark in enumerate(text) if mark == "#"))
    return GlyphTable(stem, glyphs, width, height)


def read_palette(data_dir=DATA_DIR):
    """palette.txt: {name: (red, green, blue)}."""
    path = data_dir / "palette.txt"
    palette = {}
    for number, text in _content_lines(path):
        fields = text.split()
        if len(fields) != 4 or not all(f.isdigit() and int(f) <= 255 for f in fields[1:]):
            raise DataError(f"{path}:{number}: expected NAME R G B, got {text!r}")
        palette[fields[0]] = tuple(int(f) for f in fields[1:])
    return palette


# A glyph index of the layout: a fixed number, or a field of the local time, optionally
# with /10 (tens), %10 (units) or %2.
_FIELDS = {
    "hour": lambda t: t.hour,
    "minute": lambda t: t.minute,
    "second": lambda t: t.second,
    "day": lambda t: t.day,
    "weekday": lambda t: weekday_of(t),
}


def weekday_of(t):
    """The day of the week as the face counts it: Sunday 0 to Saturday 6."""
    return (t.weekday() + 1) % 7


def _glyph_rule(expression, where):
    if expression.isdigit():
        return lambda t: int(expression)
    match = re.fullmatch(r"([a-z]+)(?:([/%])(\d+))?", expression)
    if not match or match.group(1) not in _FIELDS:
        raise DataError(f"{where}: unknown glyph expression {expression!r}")
    field, operator, number = _FIELDS[match.group(1)], match.group(2), match.group(3)
    if operator == "/":
        return lambda t: field(t) // int(number)
    if operator == "%":
        return lambda t: field(t) % int(number)
    return field


class Draw:
    """One row of the layout: which glyph of which table goes where, in which colour."""

    def __init__(self, element, table, glyph_expression, glyph_of, x0, y0, colour):
        self.element, self.table, self.glyph_expression = element, table, glyph_expression
        self.glyph_of, self.x0, self.y0, self.colour = glyph_of, x0, y0, colour

    @property
    def position(self):
        """The glyph position the draw belongs to: a ghost shares it with the glyph over it."""
        return self.element[:-len("_ghost")] if self.element.endswith("_ghost") else self.element


COLOURS = ("GHOST", "TIME", "DATE", "SECONDS")


def read_face_layout(tables, data_dir=DATA_DIR):
    """face_layout.txt: the glyph draws in drawing order."""
    path = data_dir / "face_layout.txt"
    draws = []
    for number, text in _content_lines(path):
        where = f"{path}:{number}"
        fields = text.split()
        if len(fields) != 6:
            raise DataError(f"{where}: expected element, table, glyph, x0, y0, colour: {text!r}")
        element, table, glyph, x0, y0, colour = fields
        if table not in tables or colour not in COLOURS:
            raise DataError(f"{where}: unknown table {table!r} or colour {colour!r}")
        draws.append(Draw(element, table, glyph, _glyph_rule(glyph, where), int(x0), int(y0), colour))
    return draws


TABLE_STEMS = ("big_digits", "small_digits", "weekday_glyphs", "colon_glyphs")


class FaceData:
    """Everything the expected face is made from."""

    def __init__(self, tables, palette, layout):
        self.tables, self.palette, self.layout = tables, palette, layout
        self.ghost = palette["GHOST_COLOR"]
        self.time = palette["TIME_COLOR"]
        self.date = palette["DATE_COLOR"]

    def colour_of(self, draw, t):
        """The RGB triple of a draw at time t: the seconds colour is TIME on odd seconds."""
        if draw.colour == "SECONDS":
            return self.time if t.second % 2 else self.date
        return {"GHOST": self.ghost, "TIME": self.time, "DATE": self.date}[draw.colour]

    def with_table(self, table):
        """The same face with one table replaced (a test's planted fault)."""
        return FaceData(dict(self.tables, **{table.stem: table}), self.palette, self.layout)


def load_face_data(data_dir=DATA_DIR):
    tables = {stem: read_glyph_table(stem, data_dir) for stem in TABLE_STEMS}
    big, colon = tables["big_digits"], tables["colon_glyphs"]
    for digit, cells in enumerate(big.glyphs):
        if not cells <= big.lit_cells(GHOST_DIGIT):
            raise DataError(f"big digit {digit} lights a cell that big digit {GHOST_DIGIT} does not")
    if colon.lit_cells(BOTH_COLON_PAIRS) != colon.lit_cells(0) | colon.lit_cells(1):
        raise DataError(f"colon glyph {BOTH_COLON_PAIRS} is not glyphs 0 and 1 together")
    palette = read_palette(data_dir)
    for name in ("GHOST_COLOR", "TIME_COLOR", "DATE_COLOR"):
        if name not in palette:
            raise DataError(f"palette.txt has no {name}")
    return FaceData(tables, palette, read_face_layout(tables, data_dir))
