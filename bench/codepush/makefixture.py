#!/usr/bin/env python3
"""Fixtures for the Code Server refresh benchmark.

makefixture.py refresh DIR [ZIPS FILES]
    DIR/package: ZIPS zip files (default 10) of FILES files each (default 500,
    1 to 64 KB of compressible text below vxlib/ and os2/), with a BUNDLE.LST
    that fits DIR/server.
    DIR/server: a Code Server: zips of the same names holding older contents
    of the same entries plus entries the package leaves alone, syslevel.qrt
    and CPYRIGHT.DAT.
makefixture.py big DIR MEGABYTES
    DIR/big/*.bin: MEGABYTES MB of barely compressible data in 64 MB files,
    so that the zip made of them is about that large.
"""
import os
import random
import struct
import sys
import zipfile

WORDS = ("dos win pm session queue thread module help dialog update code server "
         "package level fix zip archive entry window message string table "
         "resource icon pointer button list entry field frame client").split()

# Every zip name but B05.ZIP, which the refresh unpacks flat instead.
def zip_names(count):
    names, n = [], 1
    while len(names) < count:
        if n != 5:
            names.append("B%02d.ZIP" % n)
        n += 1
    return names


def corpus(rng, size):
    out, total = [], 0
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14))) + "\n"
        out.append(line)
        total += len(line)
    return "".join(out).encode()


def entry_names(index, files):
    names = []
    for i in range(files):
        tree = "vxlib" if i % 5 < 3 else "os2"
        sub = ("", "dll/", "nls/en/", "help/")[i % 4]
        names.append("%s/%sf%02d_%04d.dat" % (tree, sub, index, i))
    return names


def write_zip(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, data in members:
            z.writestr(name, data)


def refresh(root, zips=10, files=500):
    rng = random.Random(2024)
    text = corpus(rng, 4 << 20)
    pkg, srv = os.path.join(root, "package"), os.path.join(root, "server")
    os.makedirs(pkg, exist_ok=True)
    os.makedirs(srv, exist_ok=True)

    def sample(tag):
        size = rng.randint(1024, 64 * 1024)
        start = rng.randint(0, len(text) - size)
        return (tag + "\n").encode() + text[start:start + size]

    for index, zname in enumerate(zip_names(zips)):
        names = entry_names(index, files)
        write_zip(os.path.join(pkg, zname), [(n, sample("new " + n)) for n in names])
        old = [(n, sample("old " + n)) for n in names]
        old += [("other/keep_%04d.dat" % i, sample("kept %d" % i)) for i in range(files // 5)]
        write_zip(os.path.join(srv, zname), old)

    with open(os.path.join(pkg, "BUNDLE.LST"), "w") as f:
        f.write("* VX2BENCH 4.1.0 EN BENCHFIX\n")
    # System level record at offset 64: version byte 0x41, modification 0,
    # service level, name ending in the language, component id, refresh 0.
    record = bytearray(113)
    record[3], record[4] = 0x41, 0
    record[15:23] = b"QZ41000_"
    # The language is the last word of the name's first 79 bytes.
    name = b"VX Product Code Server".ljust(76) + b" EN"
    record[23:23 + 79] = name
    record[103:103 + 8] = b"VX2BENCH"
    record[112] = 0
    head = bytearray(64)
    head[33:37] = struct.pack("<I", 64)
    with open(os.path.join(srv, "syslevel.qrt"), "wb") as f:
        f.write(bytes(head) + bytes(record))
    with open(os.path.join(srv, "CPYRIGHT.DAT"), "w") as f:
        f.write("benchmark code server\n")


def big(root, megabytes):
    rng = random.Random(7)
    out = os.path.join(root, "big")
    os.makedirs(out, exist_ok=True)
    chunk = 64
    for i in range((megabytes + chunk - 1) // chunk):
        size = min(chunk, megabytes - i * chunk) << 20
        with open(os.path.join(out, "part%03d.bin" % i), "wb") as f:
            f.write(rng.randbytes(size))


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "refresh":
        refresh(sys.argv[2], *(int(a) for a in sys.argv[3:5]))
    elif len(sys.argv) == 4 and sys.argv[1] == "big":
        big(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
