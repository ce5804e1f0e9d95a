# -*- coding: utf-8 -*-
# What an apply, restore or delete changes on a host, in the form Ansible
# shows with --diff: the product's level and, for an apply, each file the
# package brings with its size and hash, beside the product's file of that
# name before.  Only read when a diff is asked for: hashing costs a read of
# every file of the package.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import hashlib
import os


def _entry(name, stream, size):
    digest = hashlib.sha256()
    for block in iter(lambda: stream.read(1 << 20), b""):
        digest.update(block)
    return {"name": name, "size": size, "sha256": digest.hexdigest()}


def package_files(path):
    """The plain files at the top of the package in path (a directory, or a
    tar archive of one), in name order; [] when there is none to read."""
    import tarfile

    files = []
    try:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                full = os.path.join(path, name)
                if os.path.isfile(full) and not os.path.islink(full):
                    with open(full, "rb") as stream:
                        files.append(_entry(name, stream, os.path.getsize(full)))
        elif os.path.isfile(path) and tarfile.is_tarfile(path):
            with tarfile.open(path) as archive:
                for member in archive.getmembers():
                    name = os.path.normpath(member.name)
                    if member.isfile() and "/" not in name and name not in (".", ".."):
                        files.append(_entry(name, archive.extractfile(member), member.size))
            files.sort(key=lambda f: f["name"])
    except (IOError, OSError, tarfile.TarError):
        return []
    return files


def product_files(found, names):
    """The files of the given names where the kit found them (found maps a
    name to its path or None, as vxfix --facts --file=NAME gives it)."""
    files = []
    for name in names:
        path = found.get(name)
        if path and os.path.isfile(path) and not os.path.islink(path):
            try:
                with open(path, "rb") as stream:
                    files.append(_entry(name, stream, os.path.getsize(path)))
            except (IOError, OSError):
                pass
    return files


def _text(level, files, notes):
    lines = ["level: %s" % (level["header"] if level else "none")]
    lines += ["%s  %d bytes  sha256 %s" % (f["name"], f["size"], f["sha256"][:16]) for f in files]
    lines += notes
    return "\n".join(lines) + "\n"


def level_diff(product, before, after, before_files=(), after_files=(), before_notes=(), after_notes=()):
    """The diff of the product directory: its level, then the files (and a
    line of each note) before and after."""
    return {
        "before_header": "%s (before)" % product,
        "after_header": "%s (after)" % product,
        "before": _text(before, list(before_files), list(before_notes)),
        "after": _text(after, list(after_files), list(after_notes)),
    }
