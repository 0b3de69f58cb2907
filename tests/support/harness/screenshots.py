"""Screenshots of a case's X screen: taking them with xwd, reading the XWD dump, keeping
them as PNG files and reading the preview tool's, and the retries that let a check look
at later frames and excuse what one frame alone got wrong. What a screenshot should show
is screen_model's.
"""

import struct
import subprocess
import time
import zlib
from pathlib import Path

from . import screen_model
from .processes import fail, log, wait_until

class Image:
    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb  # bytes, 3 per pixel, rows from the top

    def pixel(self, x, y):
        offset = 3 * (y * self.width + x)
        return tuple(self.rgb[offset:offset + 3])

    def crop(self, left, top, width, height):
        rows = [self.rgb[3 * ((top + y) * self.width + left):3 * ((top + y) * self.width + left + width)]
                for y in range(height)]
        return Image(width, height, b"".join(rows))

    def lit_pixels(self):
        """Pixels as the saver lights them: not black, and dim (the white of another
        window's background does not count)."""
        return sum(1 for k in range(0, len(self.rgb), 3)
                   if self.rgb[k:k + 3] != b"\0\0\0" and max(self.rgb[k:k + 3]) < 128)

    def differing_pixels(self, other):
        if (self.width, self.height) != (other.width, other.height):
            return self.width * self.height
        if self.rgb == other.rgb:
            return 0
        return sum(1 for k in range(0, len(self.rgb), 3) if self.rgb[k:k + 3] != other.rgb[k:k + 3])

    def save_png(self, path):
        rows = b"".join(b"\0" + self.rgb[3 * self.width * y:3 * self.width * (y + 1)] for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b"")
        Path(path).write_bytes(png)


def take_screenshot(env, window="-root", attempts=5):
    """The X screen of env's DISPLAY, or one window of it (an id). xwd walks the window
    tree for colormaps, so a window that is destroyed meanwhile fails it with BadWindow:
    such a miss is tried again."""
    arguments = ["-root"] if window == "-root" else ["-id", window]
    for _ in range(attempts):
        result = subprocess.run(["xwd", "-silent"] + arguments, env=env, timeout=30, capture_output=True)
        if result.returncode == 0:
            try:
                return parse_xwd(result.stdout)
            except (ValueError, struct.error) as error:
                fail(f"xwd {' '.join(arguments)} gave a dump this harness cannot read: {error}")
        time.sleep(0.1)
    fail(f"xwd {' '.join(arguments)} failed {attempts} times: {result.stderr.decode(errors='replace').strip()}")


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


def read_png(path):
    """An 8-bit RGB PNG without interlacing, as pellarune-preview writes them (or RGBA, as
    weston's screenshooter may). A file that is missing or not such a PNG fails the case,
    saying which file and what it holds."""
    path = Path(path)
    try:
        data = path.read_bytes()
    except OSError as error:
        fail(f"cannot read the picture {path}: {error}")
    try:
        return _decode_png(data)
    except (ValueError, struct.error, zlib.error, IndexError) as error:
        fail(f"{path} is not a picture this harness reads ({error}); its first bytes: {data[:64]!r}")


def _decode_png(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    if header is None:
        raise ValueError("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"depth {depth}, colour type {colour}, interlace {interlace}: not an 8-bit RGB or RGBA PNG")
    # RGBA as weston's screenshooter writes some: the alpha is dropped.
    step = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), step * width
    if len(raw) != (1 + stride) * height:
        raise ValueError(f"{len(raw)} bytes of pixel rows, {(1 + stride) * height} expected")
    out, previous, at = bytearray(), bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        if kind > 4:
            raise ValueError(f"filter type {kind}")
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + ((a + b) >> 1)) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line if step == 3 else b"".join(line[x:x + 3] for x in range(0, stride, 4))
        previous = line
    return Image(width, height, bytes(out))


def resolved(report, others):
    """Whether a report passes, given the same check's reports of the other screenshots:
    a report may excuse what one frame got wrong by what another saw right (passed_with)."""
    return report.passed_with(others) if hasattr(report, "passed_with") else report.passed()


def first_passing(take_shot, label, checks, attempts, interval, keep):
    """Takes screenshots until one passes every check, at most `attempts`.

    `checks(image)` returns reports (each with passed() and summary(), in the same order
    for every image); `keep(image, name, force)` stores a shot and returns where. A
    frame may be caught while a glyph flickers or a row drops out, or before the frame
    after a key is drawn, so a miss is tried again on a later frame, and what a frame
    alone got wrong is excused by another frame that got it right; a fault in what is
    drawn is wrong in every attempt. Returns the passing image and its reports.
    """
    shots = []  # (image, reports)
    for attempt in range(attempts):
        if attempt:
            time.sleep(interval)
        image = take_shot()
        shots.append((image, checks(image)))
        for number, (candidate, reports) in enumerate(shots):
            others = [[other[j] for k, (_, other) in enumerate(shots) if k != number] for j in range(len(reports))]
            if all(resolved(report, others[j]) for j, report in enumerate(reports)):
                for j, report in enumerate(reports):
                    log(f"{label}: {_summary(report, others[j])}")
                if len(shots) > 1:
                    log(f"{label}: passed with attempt {number + 1} of {len(shots)}")
                keep(candidate, label, False)
                for k, (shot, _) in enumerate(shots):
                    if k != number:
                        keep(shot, f"{label}-attempt{k + 1}", False)
                return candidate, reports
        log(f"{label}: attempt {attempt + 1}: " + " | ".join(r.summary() for r in shots[-1][1] if not r.passed()))
    paths = [keep(shot, f"{label}-attempt{number + 1}", True) for number, (shot, _) in enumerate(shots)]
    failures = [f"attempt {number + 1}: " + " | ".join(r.summary() for r in reports if not r.passed())
                for number, (_, reports) in enumerate(shots)]
    fail(f"{label}: no screenshot passed (kept as {', '.join(map(str, paths))}):\n  " + "\n  ".join(failures))


def _summary(report, others):
    return report.summary(others) if hasattr(report, "passed_with") else report.summary()


class Screenshots:
    """Mixed into WineCase; uses its display, artifacts, keep_shots and the saver's state."""

    XWD_ATTEMPTS = 5

    def screenshot(self, display=None):
        """The whole X screen."""
        return take_screenshot(self._x_environment(display or self.display), attempts=self.XWD_ATTEMPTS)

    def wait_drawn(self, monitors, zoom=0, timeout=30.0, display=None):
        """Polls screenshots until every monitor shows the grid; returns the last one."""
        deadline = time.monotonic() + timeout
        while True:
            image = self.screenshot(display)
            if all(screen_model.looks_drawn(image, monitor, zoom) for monitor in monitors):
                log(f"grid up {time.monotonic() - self.saver_started:.1f} s after start")
                if self.saver_pid() is None:
                    fail(f"the grid is drawn but no {self.SAVER_PROCESS} process runs; log: {self.saver_log()}")
                return image
            code = self.saver_exit_code()
            if code is not None:
                fail(f"the saver ended with exit code {code} before it drew its grid; log: {self.saver_log()}")
            if time.monotonic() > deadline:
                if self.saver_pid() is None:
                    fail(f"no {self.SAVER_PROCESS} process {timeout:.0f} s after the start; log: {self.saver_log()}")
                path = self.save_shot(image, "not-drawn", force=True)
                fail(f"no grid at zoom {zoom} on {monitors} within {timeout:.0f} s (screenshot {path})")
            time.sleep(0.25)

    def expect_screen(self, label, checks, attempts=5, interval=0.4, display=None):
        """Screenshots until one passes `checks` (see first_passing); returns it and its reports.

        About one frame in five shows a drop-out or a flicker somewhere on the face; one in
        the seconds is excused only by a screenshot within the same second, so a check
        takes up to five."""
        return first_passing(lambda: self.screenshot(display), label, checks, attempts, interval,
                             lambda image, name, force: self.save_shot(image, name, force))

    def expect_frames(self, what, frames=3, timeout=15.0, display=None):
        """Waits until the screen has changed `frames` times (every frame repaints some
        noise dots), so the saver is still drawing; fails if it ends or stops drawing."""
        previous = [self.screenshot(display).rgb]
        changes = [0]

        def changed():
            self.expect_running(what)
            now = self.screenshot(display).rgb
            if now != previous[0]:
                changes[0] += 1
                previous[0] = now
            return changes[0] >= frames

        wait_until(changed, timeout, lambda: f"{what}: the screen changed {changes[0]} times in {timeout:.0f} s, "
                                             f"expected {frames} (the saver no longer draws)")

    def save_shot(self, image, label, force=False):
        if not (force or self.keep_shots):
            return None
        self.artifacts.mkdir(parents=True, exist_ok=True)
        path = self.artifacts / f"{label}.png"
        image.save_png(path)
        return path
