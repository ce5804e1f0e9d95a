#!/usr/bin/python3
"""ansible-test sanity on the vxkit.fleet collection, every test that runs
with what this machine has.  ansible-test wants the collection at
ansible_collections/NAMESPACE/NAME inside a repository of its own, so a copy
is laid out so in a scratch directory.

The tests in NEEDS_DOWNLOADS are left out: ansible-test runs each of them in
a virtual environment of its own, bootstraps pip into it from the network and
installs the test's pinned packages from the Python Package Index, none of
which this machine reaches.  tools/lint and fleet_module_docs check the same
ground where Debian has the tools (pycodestyle, yamllint, ansible-doc).

Exit status: ansible-test's; 77 (skipped) without ansible-test.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
COLLECTION = os.path.normpath(os.path.join(HERE, "..", "..", "ansible"))
NEEDS_DOWNLOADS = ["ansible-doc", "changelog", "import", "pep8", "pylint", "runtime-metadata",
                   "validate-modules", "yamllint"]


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
        return subprocess.run(argv, cwd=copy, env=env).returncode
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    sys.exit(main())
