#!/usr/bin/python3
"""The update module's timeout on one simulated host (run inside
testing/fleet/fleet -n 1, with the build tree as the argument): the setup
program is the test build that stops itself midway through the apply, so
that the run cannot end within timeout=1.  The host is then failed and
changed, its product half-applied and at no level, and no setup program
is left running; with the real setup program back, a rollout re-applies
the host (undoing the cut-off apply first) and a restore puts it back at
its start, byte for byte.

Exit status 0 when every check holds; each failed check is printed.
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys

FLEET = os.environ["FLEET_DIR"]
KIT = os.environ["FLEET_KIT"]
BUILD = sys.argv[1]
HOST = os.path.join(FLEET, "hosts", "h001")
PRODUCT = os.path.join(HOST, "product")
PACKAGE = os.path.join(os.environ["FLEET_EXAMPLE"], "package")
PLAYBOOKS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ansible", "playbooks")
SETUP = os.path.join(KIT, "lib", "vxkit", "bin", "vxsetup")
KILLABLE = os.path.join(BUILD, "tests", "vxsetup_killable")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)
    return condition


def tree(path):
    """Every name below path with its kind and, for files, its bytes' hash."""
    entries = {}
    for parent, dirs, files in os.walk(path):
        for name in dirs:
            entries[os.path.relpath(os.path.join(parent, name), path)] = "dir"
        for name in files:
            with open(os.path.join(parent, name), "rb") as stream:
                entries[os.path.relpath(os.path.join(parent, name), path)] = hashlib.sha256(stream.read()).hexdigest()
    return entries


def call(module, **args):
    """One module call on h001; its result."""
    env = dict(os.environ, ANSIBLE_LOAD_CALLBACK_PLUGINS="1", ANSIBLE_STDOUT_CALLBACK="json")
    argv = ["ansible", "h001", "-m", "vxkit.fleet." + module, "-a", json.dumps(dict(prefix=KIT, **args))]
    run = subprocess.run(argv, cwd=FLEET, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    text = run.stdout.decode("utf-8", "replace")
    try:
        data = json.loads(text[text.index("{"):])
        return data["plays"][0]["tasks"][0]["hosts"]["h001"]
    except (ValueError, KeyError, IndexError):
        print(text)
        return {}


def setup_programs():
    """The pids of the test build of the setup program still running on a
    simulated host of this fleet: one that has its current directory or a
    file open below the fleet's directory, so that other tests running it
    on the machine at the same time do not count."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.path.basename(os.readlink("/proc/%s/exe" % name)) != "vxsetup_killable":
                continue
            fds = "/proc/%s/fd" % name
            places = [os.readlink("/proc/%s/cwd" % name)]
            places += [os.readlink(os.path.join(fds, fd)) for fd in os.listdir(fds)]
        except OSError:
            continue
        if any(place.startswith(FLEET + os.sep) for place in places):
            found.append(int(name))
    return found


def main():
    start = tree(PRODUCT)
    real = SETUP + ".real"
    shutil.copy2(SETUP, real)
    # Stops at its fifth durable step: the journal is written and the apply
    # has begun.
    with open(SETUP, "w") as stream:
        stream.write("#!/bin/sh\nVXSETUP_STOP_AT=5 exec %s \"$@\"\n" % KILLABLE)
    os.chmod(SETUP, 0o755)

    result = call("update", action="apply", source=PACKAGE, backup=True, timeout=1)
    print("timed out: %s" % result.get("msg"))
    check(result.get("failed") and result.get("changed") is True,
          "a run past its timeout is failed and changed: %s" % {k: result.get(k) for k in ("failed", "changed", "msg")})
    check(result.get("half_applied") is True and result.get("level_after") is None,
          "the product is half-applied and at no level: %s" % result.get("level_after"))
    check(not setup_programs(), "no setup program is left running: %s" % setup_programs())
    record = result.get("record") or {}
    check(record.get("success") is False and record.get("half_applied") is True,
          "vxfix recorded the cut-off run: %s" % record)
    facts = call("facts").get("ansible_facts", {}).get("vxkit", {})
    check(facts.get("half_applied") is True and facts.get("level") is None,
          "the facts call the product half-applied, at no level: %s" % facts.get("level"))

    os.replace(real, SETUP)
    env = dict(os.environ, ANSIBLE_STDOUT_CALLBACK="json")
    run = subprocess.run(["ansible-playbook", os.path.join(PLAYBOOKS, "rollout.yml"), "-e", "update_source=" + PACKAGE],
                         cwd=FLEET, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(run.returncode == 0, "the following rollout succeeds:\n%s" % run.stdout.decode("utf-8", "replace")[-3000:])
    facts = call("facts").get("ansible_facts", {}).get("vxkit", {})
    level = facts.get("level") or {}
    check(facts.get("half_applied") is False and (level.get("version"), level.get("karv")) == ("4.0.1", "IP21001"),
          "the rollout re-applied the host: %s" % level)
    result = call("update", action="restore")
    check(result.get("changed") and not result.get("failed"), "the restore succeeds: %s" % result.get("msg"))
    check(tree(PRODUCT) == start, "after the restore the product is at its start, byte for byte")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
