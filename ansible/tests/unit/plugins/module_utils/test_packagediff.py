# -*- coding: utf-8 -*-
# Unit tests of module_utils/packagediff.py: the files a package brings read
# alike from its directory and from the archive a rollout sends, and the
# diff text Ansible shows.

from __future__ import absolute_import, division, print_function

import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

from tests.unit.plugins.module_utils.loader import load_module_utils

__metaclass__ = type

packagediff = load_module_utils("packagediff")


def write(path, data):
    with open(path, "wb") as stream:
        stream.write(data)


class PackageFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        self.package = os.path.join(self.dir, "vx401")
        os.makedirs(os.path.join(self.package, "docs"))
        write(os.path.join(self.package, "BUNDLE.LST"), b"* 5765AB 4.0.1 EN_US IP21001\nB01.ZIP\n")
        write(os.path.join(self.package, "B01.ZIP"), b"zip bytes")
        # Only the package's own top-level files are copied into the product.
        write(os.path.join(self.package, "docs", "NOTE.TXT"), b"not brought")
        os.symlink("B01.ZIP", os.path.join(self.package, "LINK.ZIP"))

    def test_the_directory_and_its_archive_list_the_same_files(self):
        archive = os.path.join(self.dir, "vx401.tar.gz")
        subprocess.run(["tar", "-C", self.package, "-czf", archive, "."], check=True)
        files = packagediff.package_files(self.package)
        self.assertEqual([(f["name"], f["size"]) for f in files], [("B01.ZIP", 9), ("BUNDLE.LST", 37)])
        self.assertEqual(files[0]["sha256"], hashlib.sha256(b"zip bytes").hexdigest())
        self.assertEqual(packagediff.package_files(archive), files)

    def test_nothing_to_read_gives_no_files(self):
        for path in (os.path.join(self.dir, "missing"), os.path.join(self.package, "B01.ZIP")):
            self.assertEqual(packagediff.package_files(path), [])

    def test_the_products_files_are_read_where_the_kit_found_them(self):
        product = os.path.join(self.dir, "product")
        os.makedirs(product)
        write(os.path.join(product, "b01.zip"), b"old")
        os.symlink("b01.zip", os.path.join(product, "LINK.ZIP"))
        found = {"B01.ZIP": os.path.join(product, "b01.zip"), "BUNDLE.LST": None,
                 "LINK.ZIP": os.path.join(product, "LINK.ZIP")}
        files = packagediff.product_files(found, ["B01.ZIP", "BUNDLE.LST", "LINK.ZIP", "OTHER.ZIP"])
        self.assertEqual([(f["name"], f["size"]) for f in files], [("B01.ZIP", 3)])


class LevelDiff(unittest.TestCase):
    def test_levels_files_and_notes_one_a_line(self):
        before = {"header": "* 5765AB 4.0.0 EN_US BASE"}
        after = {"header": "* 5765AB 4.0.1 EN_US IP21001"}
        brought = [{"name": "B01.ZIP", "size": 9, "sha256": "ab" * 32}]
        diff = packagediff.level_diff("/opt/vx", before, after, [], brought, after_notes=["half-applied"])
        self.assertEqual(diff["before"], "level: * 5765AB 4.0.0 EN_US BASE\n")
        self.assertEqual(diff["after"], "level: * 5765AB 4.0.1 EN_US IP21001\n"
                                        "B01.ZIP  9 bytes  sha256 abababababababab\nhalf-applied\n")
        self.assertEqual((diff["before_header"], diff["after_header"]), ("/opt/vx (before)", "/opt/vx (after)"))
        self.assertEqual(packagediff.level_diff("/opt/vx", None, None)["after"], "level: none\n")


if __name__ == "__main__":
    unittest.main()
