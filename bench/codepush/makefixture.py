#!/usr/bin/env python3
"""Fixtures for the Code Server refresh benchmark.

makefixture.py refresh DIR [ZIPS FILES]
    DIR/package: ZIPS zip files (default 6) of FILES entries each (default
    300, 1 to 32 KB of word-like text below vxlib/ and os2/), a B05.ZIP of
    top-level files, and a BUNDLE.LST that fits DIR/server.
    DIR/server: a Code Server: zips of the same names with FILES entries
    each (older contents of four fifths of the package's entries, and
    entries the package leaves alone below other/), the files B05.ZIP
    replaces, syslevel.qrt and CPYRIGHT.DAT.
makefixture.py mixed DIR [ZIPS FILES]
    The same layout with entries of mixed sizes and contents: sizes spread
    evenly on a log scale from 1 KB to 2 MB, half of them word-like text
    and half random bytes (which do not compress), so that both the store
    and the deflate paths and the pieces of large files are measured.
makefixture.py tree DIR FILES
    DIR/tree: FILES files of the mixed kind below vxlib/ and os2/, written
    as files (what an unpacked package zip leaves), for the memory run.
makefixture.py big DIR MEGABYTES
    DIR/big/*.bin: MEGABYTES MB of barely compressible data in 64 MB files,
    so that the zip made of them is about that large.
"""
import math
import os
import random
import struct
import sys
import zipfile
import zlib


def vocabulary(rng, count=6000):
    """Pseudo-words built from syllables, so that the text compresses like
    prose and source comments rather than like a handful of repeated words."""
    onsets = "b c d f g h j k l m n p r s t v w z br cl dr fl gr pl st tr ch sh th".split()
    vowels = "a e i o u ai ea ou ie".split()
    codas = ["", "", "n", "r", "s", "t", "l", "m", "nd", "st", "ck", "ng"]
    words = set()
    while len(words) < count:
        syllables = rng.choice((1, 2, 2, 3, 3, 4))
        words.add("".join(rng.choice(onsets) + rng.choice(vowels) + rng.choice(codas)
                          for _ in range(syllables)))
    return sorted(words)


def corpus(rng, size):
    words = vocabulary(rng)
    # Zipf-like weights: a few words are frequent, most are rare.
    weights = [1.0 / (rank + 1) for rank in range(len(words))]
    out, total = [], 0
    while total < size:
        line = " ".join(rng.choices(words, weights, k=rng.randint(5, 16)))
        line = line[0].upper() + line[1:] + rng.choice((".", ".", ",", ";", ":")) + "\n"
        out.append(line)
        total += len(line)
    return "".join(out).encode()


# Every zip name but B05.ZIP, which the refresh unpacks flat instead.
def zip_names(count):
    names, n = [], 1
    while len(names) < count:
        if n != 5:
            names.append("B%02d.ZIP" % n)
        n += 1
    return names


def entry_names(index, files):
    names = []
    for i in range(files):
        tree = "vxlib" if i % 5 < 3 else "os2"
        sub = ("", "dll/", "nls/en/", "help/")[i % 4]
        names.append("%s/%sf%02d_%04d.dat" % (tree, sub, index, i))
    return names


def write_zip(path, members):
    # Level 6 is Info-ZIP's default; like Info-ZIP, what does not compress
    # is stored.
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, data in members:
            head = data[:16384]
            stored = len(zlib.compress(head, 1)) >= len(head)
            z.writestr(name, data, zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED)


def refresh(root, zips=6, files=300, mixed=False):
    rng = random.Random(2024)
    text = corpus(rng, 8 << 20)
    pkg, srv = os.path.join(root, "package"), os.path.join(root, "server")
    os.makedirs(pkg, exist_ok=True)
    os.makedirs(srv, exist_ok=True)

    def sample(tag):
        if not mixed:
            size = rng.randint(1024, 32 * 1024)
        else:
            size = int(math.exp(rng.uniform(math.log(1024), math.log(2 << 20))))
            if rng.random() < 0.5:
                return (tag + "\n").encode() + rng.randbytes(size)
        start = rng.randint(0, len(text) - size)
        return (tag + "\n").encode() + text[start:start + size]

    for index, zname in enumerate(zip_names(zips)):
        names = entry_names(index, files)
        write_zip(os.path.join(pkg, zname), [(n, sample("new " + n)) for n in names])
        replaced = names[: files * 4 // 5]
        old = [(n, sample("old " + n)) for n in replaced]
        old += [("other/keep_%04d.dat" % i, sample("kept %d" % i))
                for i in range(files - len(replaced))]
        write_zip(os.path.join(srv, zname), old)

    top = ["top%02d.txt" % i for i in range(20)]
    write_zip(os.path.join(pkg, "B05.ZIP"), [(n, sample("new " + n)) for n in top])
    for n in top[:10]:
        with open(os.path.join(srv, n), "wb") as f:
            f.write(sample("old " + n))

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


def tree(root, files):
    rng = random.Random(99)
    text = corpus(rng, 8 << 20)
    for index, name in enumerate(entry_names(0, files)):
        path = os.path.join(root, "tree", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        size = int(math.exp(rng.uniform(math.log(1024), math.log(2 << 20))))
        if index % 2:
            data = rng.randbytes(size)
        else:
            start = rng.randint(0, len(text) - size)
            data = text[start:start + size]
        with open(path, "wb") as f:
            f.write(data)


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
    if len(sys.argv) >= 3 and sys.argv[1] in ("refresh", "mixed"):
        refresh(sys.argv[2], *(int(a) for a in sys.argv[3:5]), mixed=sys.argv[1] == "mixed")
    elif len(sys.argv) == 4 and sys.argv[1] == "tree":
        tree(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 4 and sys.argv[1] == "big":
        big(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
