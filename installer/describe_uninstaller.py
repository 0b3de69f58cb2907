"""Gives the uninstaller that makensis writes a description of its own: makensis copies the
setup program's version block, whose FileDescription says "setup". makensis calls this on the
uninstaller (!uninstfinalize in installer/pellarune.nsi) before it is signed and packed.

The new description is written over the old one in place, the rest of its room filled with
NULs (readers stop at the first), so that no length or offset in the file changes; then the
uninstaller's integrity check, a CRC-32 of everything from byte 512 to the CRC itself, is
written again. Usage: describe_uninstaller.py FILE
"""

import struct
import sys
import zlib

# What the setup program's FileDescription says (VIAddVersionKey in pellarune.nsi), and what
# the uninstaller's says instead.
SETUP_DESCRIPTION = "Pellarune screen saver setup"
UNINSTALLER_DESCRIPTION = "Pellarune uninstaller"

# The data block after the program: a header at a multiple of 512 bytes, found by its magic,
# whose last field is the length of the block, which ends with the CRC. Flag 4: no CRC.
HEADER_MAGIC = struct.pack("<I", 0xDEADBEEF) + b"NullsoftInst"
HEADER_LAYOUT = "<I16sII"  # flags, magic, header length, length of the block
NO_CRC_FLAG = 4
CRC_START = 512


def describe(data):
    old = SETUP_DESCRIPTION.encode("utf-16-le")
    new = UNINSTALLER_DESCRIPTION.encode("utf-16-le")
    key = "FileDescription\0".encode("utf-16-le")
    start = data.find(key)
    at = data.find(old + b"\0\0", start) if start >= 0 else -1
    if start < 0 or at < 0 or at - start > 64 or data.find(key, start + 1) >= 0:
        sys.exit(f"no single FileDescription \"{SETUP_DESCRIPTION}\" in the uninstaller's version block")
    data[at:at + len(old)] = new + b"\0" * (len(old) - len(new))


def rewrite_crc(data):
    for header in range(0, len(data), 512):
        if data[header + 4:header + 20] == HEADER_MAGIC:
            break
    else:
        sys.exit("no data block header in the uninstaller")
    flags, _, _, block_length = struct.unpack_from(HEADER_LAYOUT, data, header)
    if flags & NO_CRC_FLAG:
        return
    end = header + block_length - 4
    if end + 4 != len(data):
        sys.exit("the uninstaller has bytes after its CRC: describe it before it is signed")
    data[end:] = struct.pack("<I", zlib.crc32(bytes(data[CRC_START:end])))


def main():
    path = sys.argv[1]
    with open(path, "rb") as uninstaller:
        data = bytearray(uninstaller.read())
    describe(data)
    rewrite_crc(data)
    with open(path, "wb") as uninstaller:
        uninstaller.write(data)


if __name__ == "__main__":
    main()
