#!/usr/bin/python3
"""The documentation of each vxkit.fleet module: ansible-doc shows it, its
EXAMPLES and RETURN blocks are there and parse, and its documented options
are the options the module takes (name, type, default, choices, required),
as its argument spec says; the collection builds with ansible-galaxy.

Exit status 77 (skipped) when ansible-doc is missing.
"""
import json
import os
import runpy
import shutil
import subprocess
import sys
import tempfile

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
COLLECTION = os.path.normpath(os.path.join(HERE, "..", "..", "ansible"))
MODULES = ["update", "codeserver", "facts"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)


class Captured(Exception):
    pass


def argument_spec(path):
    """The argument spec a module hands to AnsibleModule, caught at the call."""
    from ansible.module_utils import basic

    seen = {}

    def capture(self, argument_spec=None, **kwargs):
        seen.update(argument_spec or {})
        raise Captured()

    original = basic.AnsibleModule.__init__
    basic.AnsibleModule.__init__ = capture
    try:
        runpy.run_path(path, run_name="__main__")
    except Captured:
        pass
    finally:
        basic.AnsibleModule.__init__ = original
    return seen


def main():
    if not shutil.which("ansible-doc"):
        print("SKIPPED: ansible-doc is missing (tools/setup installs ansible-core)")
        return 77
    scratch = tempfile.mkdtemp(prefix="vxkit-doc-")
    try:
        link = os.path.join(scratch, "ansible_collections", "vxkit")
        os.makedirs(link)
        os.symlink(COLLECTION, os.path.join(link, "fleet"))
        sys.path.insert(0, scratch)
        env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=scratch)
        for name in MODULES:
            fqcn = "vxkit.fleet." + name
            shown = subprocess.run(["ansible-doc", fqcn], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            text = shown.stdout.decode()
            check(shown.returncode == 0 and "OPTIONS" in text and "EXAMPLES" in text and "RETURN VALUES" in text,
                  "ansible-doc %s shows options, examples and return values: %s" % (fqcn, text[-400:]))
            listed = subprocess.run(["ansible-doc", "--json", fqcn], env=env, stdout=subprocess.PIPE)
            data = json.loads(listed.stdout.decode() or "{}").get(fqcn, {})
            doc = data.get("doc", {})
            check(doc.get("short_description"), "%s has a short description" % fqcn)
            check(doc.get("attributes", {}).get("check_mode", {}).get("support") == "full",
                  "%s documents full check mode support" % fqcn)
            check(isinstance(yaml.safe_load(data.get("examples") or "null"), list), "%s has examples" % fqcn)
            check(isinstance(data.get("return"), dict) and data["return"], "%s documents its return values" % fqcn)

            spec = argument_spec(os.path.join(COLLECTION, "plugins", "modules", name + ".py"))
            options = doc.get("options", {})
            check(sorted(spec) == sorted(options),
                  "%s documents exactly its options: spec %s, documented %s" % (fqcn, sorted(spec), sorted(options)))
            for option, want in spec.items():
                got = options.get(option, {})
                for field, default in (("type", "str"), ("default", None), ("choices", None), ("required", False),
                                       ("elements", None)):
                    check(got.get(field, default) == want.get(field, default),
                          "%s option %s: documented %s %r, taken %r"
                          % (fqcn, option, field, got.get(field, default), want.get(field, default)))
        built = subprocess.run(["ansible-galaxy", "collection", "build", COLLECTION, "--output-path", scratch],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        check(built.returncode == 0 and any(n.startswith("vxkit-fleet-") and n.endswith(".tar.gz") for n in os.listdir(scratch)),
              "the collection builds: %s" % built.stdout.decode()[-400:])
    finally:
        shutil.rmtree(scratch)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
