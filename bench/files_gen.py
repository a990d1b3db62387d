#!/usr/bin/env python3
"""Generates trees for the file benchmarks.

usage: files_gen.py vdj OUTPUT_DIR    a VirtualDJ-like home folder: about 15,000 small files of
                                      2-30 KB in 64 Cache sub-folders, 5,000 covers of 10-60 KB,
                                      30 files of 10 MB and one 20 MB database.xml
       files_gen.py vdj-small OUTPUT_DIR
                                      the same with a fifth of the files and bytes, for a busy machine
       files_gen.py empty OUTPUT_DIR COUNT
                                      COUNT empty files, 1,000 per folder
"""

import os
import random
import sys

KB = 1024
MB = 1024 * KB


def write(path: str, pool: bytes, size: int, rng: random.Random) -> None:
    start = rng.randrange(0, len(pool) - size)
    with open(path, "wb") as out:
        out.write(pool[start:start + size])


def vdj(root: str, scale: int = 1) -> None:
    rng = random.Random(7)
    pool = os.urandom(24 * MB)
    for folder in ("Cache", "Covers", "Recordings"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    for index in range(15000 // scale):
        folder = os.path.join(root, "Cache", "%02x" % (index % 64))
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, "c%05d.bin" % index), pool, rng.randint(2 * KB, 30 * KB), rng)
    for index in range(5000 // scale):
        write(os.path.join(root, "Covers", "cover%04d.jpg" % index), pool, rng.randint(10 * KB, 60 * KB), rng)
    for index in range(30 // scale):
        write(os.path.join(root, "Recordings", "mix%02d.wav" % index), pool, 10 * MB, rng)
    write(os.path.join(root, "database.xml"), pool, 20 * MB, rng)
    with open(os.path.join(root, "settings.xml"), "w", encoding="utf-8") as out:
        out.write("<settings>\n</settings>\n")


def empty(root: str, count: int) -> None:
    for index in range(count):
        folder = os.path.join(root, "f%04d" % (index // 1000))
        if index % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        open(os.path.join(folder, "e%06d" % index), "wb").close()


def main() -> None:
    kind, output = sys.argv[1], sys.argv[2]
    if kind == "vdj":
        vdj(output)
    elif kind == "vdj-small":
        vdj(output, 5)
    elif kind == "empty":
        empty(output, int(sys.argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
