# -*- coding: utf-8 -*-
# Unit tests of the pure parts of module_utils/vxkit.py: how a program's
# standard error gives the cause of a failure, and when two levels are the
# same.  Run with: python3 -m unittest discover -s ansible/tests/unit -t ansible
# (the module is loaded from its file, so no installed collection is needed).

from __future__ import absolute_import, division, print_function

import importlib.util
import os
import unittest

__metaclass__ = type

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..", "..", "..", "plugins", "module_utils", "vxkit.py")
spec = importlib.util.spec_from_file_location("vxkit_module_utils", SOURCE)
vxkit = importlib.util.module_from_spec(spec)
spec.loader.exec_module(vxkit)


class CauseLine(unittest.TestCase):
    def test_the_last_line_without_the_programs_name(self):
        cases = [
            ("", "vxfix", None),
            ("\n  \n", "vxfix", None),
            ("vxfix: apply of /srv/fix1 failed: disk full (vxsetup result 16)\n", "vxfix",
             "apply of /srv/fix1 failed: disk full (vxsetup result 16)"),
            ("warning\nvxsetup: the product directory /opt/vx does not exist\n", "vxfix",
             "the product directory /opt/vx does not exist"),
            ("codepush: component differs\n", "codepush", "component differs"),
            ("Traceback: something else\n", "vxfix", "Traceback: something else"),
        ]
        for stderr, program, cause in cases:
            with self.subTest(stderr=stderr):
                self.assertEqual(vxkit.cause_line(stderr, program), cause)


class SameLevel(unittest.TestCase):
    def test_component_version_language_and_fix_id_must_agree(self):
        level = {"header": "* 5765AB 4.0.1 EN_US IP21001", "component": "5765AB", "version": "4.0.1",
                 "language": "EN_US", "karv": "IP21001"}
        self.assertTrue(vxkit.same_level(level, dict(level, header="*x5765AB 4.0.1 EN_US IP21001")))
        for key, other in (("component", "5765XY"), ("version", "4.0.2"), ("language", "DE_DE"),
                           ("karv", "IP21002")):
            with self.subTest(key=key):
                self.assertFalse(vxkit.same_level(level, dict(level, **{key: other})))
        self.assertFalse(vxkit.same_level(level, None))
        self.assertFalse(vxkit.same_level(None, None))


if __name__ == "__main__":
    unittest.main()
