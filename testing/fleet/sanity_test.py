#!/usr/bin/python3
"""ansible-test sanity on the vxkit.fleet collection, every test that runs
with what this machine has.  ansible-test wants the collection at
ansible_collections/NAMESPACE/NAME inside a repository of its own, so a copy
is laid out so in a scratch directory.

The tests in NEEDS_DOWNLOADS are left out: ansible-test runs each of them in
a virtual environment of its own, bootstraps pip into it from the network and
installs the test's pinned packages from the Python Package Index, none of
which this machine reaches.  validate-modules, the one that checks the
modules' documentation against their argument specs, is run here directly,
with ansible-test's own script and Debian's voluptuous, and judged by the
collection's ignore file as ansible-test would; tools/lint and
fleet_module_docs check the rest of that ground where Debian has the tools
(pycodestyle, yamllint, ansible-doc).  Of the changelog test, which Debian
has no antsibull-changelog for, the fragments' form is checked here: each a
YAML mapping of sections that changelogs/config.yaml names to lists of
texts.

Exit status 0 when every test passes; 77 (skipped) without ansible-test or
voluptuous.
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
COLLECTION = os.path.normpath(os.path.join(HERE, "..", "..", "ansible"))
NEEDS_DOWNLOADS = ["ansible-doc", "changelog", "import", "pep8", "pylint", "runtime-metadata",
                   "validate-modules", "yamllint"]


def validate_modules(scratch, copy):
    """ansible-test's validate-modules on the collection's modules: the
    errors that the ignore file does not list, or None without voluptuous."""
    import importlib.util

    import ansible_test

    # The script's own requirement.
    if importlib.util.find_spec("voluptuous") is None:
        return None
    script = os.path.join(os.path.dirname(ansible_test.__file__), "_util", "controller", "sanity", "validate-modules")
    env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=scratch, ANSIBLE_HOME=scratch,
               PYTHONPATH=script + os.pathsep + os.environ.get("PYTHONPATH", ""))
    modules = sorted(os.path.relpath(m, copy) for m in glob.glob(os.path.join(copy, "plugins", "modules", "*.py")))
    run = subprocess.run([sys.executable, os.path.join(script, "validate.py"), "--format", "json", "--arg-spec",
                          "--collection", "ansible_collections/vxkit/fleet", "--collection-version", "1.0.0",
                          "--plugin-type", "module"] + modules,
                         cwd=copy, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        found = json.loads(run.stdout.decode("utf-8", "replace") or "{}")
    except ValueError:
        return ["validate-modules did not report: " + run.stderr.decode("utf-8", "replace")]
    ignored = set()
    for name in glob.glob(os.path.join(copy, "tests", "sanity", "ignore-*.txt")):
        with open(name) as stream:
            ignored |= {tuple(line.split("#")[0].split()[:2]) for line in stream if line.split("#")[0].strip()}
    errors = []
    for path, report in found.items():
        for error in report.get("errors", []) + [{"code": "traceback", "msg": t} for t in report.get("traces", [])]:
            if (path, "validate-modules:" + error["code"]) not in ignored:
                errors.append("%s: %s: %s" % (path, error["code"], error["msg"]))
    if run.returncode not in (0, 3) and not errors:
        errors.append("validate-modules ended with status %d: %s" % (run.returncode, run.stderr.decode()))
    return errors


def changelog_fragments(copy):
    """What is wrong with the changelog fragments: a file that is no YAML
    mapping, a section the configuration does not name, an entry that is no
    text."""
    import yaml

    with open(os.path.join(copy, "changelogs", "config.yaml")) as stream:
        config = yaml.safe_load(stream)
    sections = {name for name, _ in config["sections"]} | {config["prelude_section_name"]}
    errors = []
    for path in sorted(glob.glob(os.path.join(copy, "changelogs", config["notesdir"], "*"))):
        name = os.path.relpath(path, copy)
        try:
            with open(path) as stream:
                fragment = yaml.safe_load(stream)
        except yaml.YAMLError as error:
            errors.append("%s: no YAML: %s" % (name, error))
            continue
        if not isinstance(fragment, dict) or not fragment:
            errors.append("%s: no mapping of sections" % name)
            continue
        for section, entries in fragment.items():
            if section not in sections:
                errors.append("%s: %s is no section of changelogs/config.yaml" % (name, section))
            elif section == config["prelude_section_name"]:
                if not isinstance(entries, str):
                    errors.append("%s: %s is no text" % (name, section))
            elif not isinstance(entries, list) or not entries or not all(isinstance(e, str) for e in entries):
                errors.append("%s: %s is no list of texts" % (name, section))
    return errors


def main():
    if not shutil.which("ansible-test"):
        print("ansible-test is missing (Debian's ansible-core has it)")
        return 77
    scratch = tempfile.mkdtemp(prefix="vxkit-sanity-")
    try:
        copy = os.path.join(scratch, "ansible_collections", "vxkit", "fleet")
        shutil.copytree(COLLECTION, copy, ignore=shutil.ignore_patterns("tests/output", "__pycache__"))
        env = dict(os.environ, GIT_AUTHOR_NAME="sanity", GIT_AUTHOR_EMAIL="sanity@localhost",
                   GIT_COMMITTER_NAME="sanity", GIT_COMMITTER_EMAIL="sanity@localhost", ANSIBLE_HOME=scratch)
        for argv in (["git", "init", "-q", "."], ["git", "add", "-A"]):
            subprocess.run(argv, cwd=copy, env=env, check=True)
        python = "%d.%d" % sys.version_info[:2]
        argv = ["ansible-test", "sanity", "--local", "--python", python, "--color", "no"]
        for test in NEEDS_DOWNLOADS:
            argv += ["--skip-test", test]
        status = subprocess.run(argv, cwd=copy, env=env).returncode
        for error in changelog_fragments(copy):
            print("ERROR: changelog: " + error)
            status = status or 1
        errors = validate_modules(scratch, copy)
        if errors is None:
            print("validate-modules: voluptuous is missing (tools/setup installs python3-voluptuous)")
            return status or 77
        for error in errors:
            print("ERROR: validate-modules: " + error)
        print("validate-modules: %d error(s) the ignore file does not list" % len(errors))
        return status or (1 if errors else 0)
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    sys.exit(main())
