# -*- coding: utf-8 -*-
# Unit tests of the pure parts of module_utils/vxkit.py: how a program's
# standard error gives the cause of a failure, when two levels are the
# same, what a run of vxfix --facts gives, and which record a run added.  Run with: python3 -m unittest discover -s ansible/tests/unit -t ansible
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


class ParseFacts(unittest.TestCase):
    def test_the_document_of_status_0_or_1_else_why_not(self):
        document = '{"version": "1.0", "faults": [], "level": null}'
        cases = [
            (0, document, "", {"version": "1.0", "faults": [], "level": None}, None),
            # Status 1: faults were named; the facts still stand.
            (1, '{"faults": ["x cannot be read"]}', "vxfix: x cannot be read\n",
             {"faults": ["x cannot be read"]}, None),
            (22, "", "vxfix: the command line was refused\n", None,
             "vxfix --facts ended with status 22: the command line was refused"),
            (0, "not json", "", None, "vxfix --facts ended with status 0: no facts on its standard output"),
            (0, "[1, 2]", "", None, "vxfix --facts ended with status 0: no facts on its standard output"),
            (None, "", "vxfix did not end within 120 seconds and was stopped\n", None,
             "vxfix did not end within 120 seconds and was stopped"),
        ]
        for status, stdout, stderr, facts, error in cases:
            with self.subTest(status=status, stdout=stdout):
                self.assertEqual(vxkit.parse_facts(status, stdout, stderr), (facts, error))

    def test_warnings_are_the_settings_warnings_then_the_faults(self):
        facts = {"settings_warnings": ["/etc/vxkit.conf:3: unknown key X"], "faults": ["y cannot be read"]}
        self.assertEqual(vxkit.facts_warnings(facts), ["/etc/vxkit.conf:3: unknown key X", "y cannot be read"])
        self.assertEqual(vxkit.facts_warnings({}), [])


class NewRecord(unittest.TestCase):
    def test_the_last_record_only_when_the_record_file_changed(self):
        old, new = {"action": "apply", "status": 0}, {"action": "delete", "status": 0}
        before = {"record_file": "/var/log/vxkit/vx2karv.jsonl", "record_size": 100, "last_record": old}
        cases = [
            ("grew", dict(before, record_size=180, last_record=new), new),
            ("did not grow", dict(before), None),
            ("rotated, then written", dict(before, record_size=80, last_record=new), new),
            ("rotated, nothing written", dict(before, record_size=0, last_record=None), None),
            ("no file after", dict(before, record_size=None, last_record=None), None),
            ("no facts after", None, None),
        ]
        for what, after, record in cases:
            with self.subTest(what=what):
                self.assertEqual(vxkit.new_record(before, after), record)
        empty = {"record_file": before["record_file"], "record_size": None, "last_record": None}
        self.assertEqual(vxkit.new_record(empty, dict(before, last_record=new)), new)


if __name__ == "__main__":
    unittest.main()
