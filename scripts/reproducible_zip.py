"""Writes a zip of one folder's files whose bytes depend on their contents alone: entries in
sorted order, every time SOURCE_DATE_EPOCH, the same permissions, no owner or extra fields.

Usage: reproducible_zip.py OUT.zip FOLDER
"""

import os
import sys
import time
import zipfile


def main():
    out, folder = sys.argv[1], sys.argv[2]
    # A zip stores local times from 1980 on, in two-second steps.
    stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]
    names = sorted(name for name in os.listdir(folder) if os.path.isfile(os.path.join(folder, name)))
    temporary = out + ".part"
    with zipfile.ZipFile(temporary, "w") as bundle:
        for name in names:
            entry = zipfile.ZipInfo(name, date_time=stamp)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3  # Unix, so that the permissions below are read as such
            entry.external_attr = 0o100644 << 16
            with open(os.path.join(folder, name), "rb") as source:
                bundle.writestr(entry, source.read(), compresslevel=9)
    os.replace(temporary, out)


if __name__ == "__main__":
    main()
