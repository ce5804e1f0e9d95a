#!/usr/bin/python3
"""The vxkit.fleet modules one call at a time on one simulated host (run
inside testing/fleet/fleet -n 1): facts of a fresh host, an apply in check
mode and for real, the same apply again, delete, the refusals of update,
codepush on the host's Code Server with a package that fits and one
that does not, and the kit's own warnings about the host's settings (an
unknown key; a FIFO in the settings file's place, which holds nothing up).

Exit status 0 when every check holds; each failed check is printed.
"""
import json
import os
import shutil
import subprocess
import sys
import tarfile

FLEET = os.environ["FLEET_DIR"]
KIT = os.environ["FLEET_KIT"]
HOST = os.path.join(FLEET, "hosts", "h001")
PRODUCT = os.path.join(HOST, "product")
PACKAGE = os.path.join(os.environ["FLEET_EXAMPLE"], "package")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)


def call(module, check_mode=False, diff=False, **args):
    """One module call on h001 (with --check, --diff as asked); its result."""
    env = dict(os.environ, ANSIBLE_LOAD_CALLBACK_PLUGINS="1", ANSIBLE_STDOUT_CALLBACK="json")
    argv = ["ansible", "h001", "-m", "vxkit.fleet." + module, "-a", json.dumps(dict({"prefix": KIT}, **args))]
    if check_mode:
        argv.append("--check")
    if diff:
        argv.append("--diff")
    run = subprocess.run(argv, cwd=FLEET, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    text = run.stdout.decode("utf-8", "replace")
    try:
        data = json.loads(text[text.index("{"):])
        return data["plays"][0]["tasks"][0]["hosts"]["h001"]
    except (ValueError, KeyError, IndexError):
        print(text)
        return {}


def product_files():
    return sorted(os.listdir(PRODUCT))


def main():
    # A host without the kit fails, in check mode too, and changes nothing.
    for check_mode in (True, False):
        nokit = call("update", check_mode=check_mode, action="apply", source=PACKAGE, backup=True,
                     prefix="/nonexistent", product_directory=PRODUCT)
        check(nokit.get("failed") and not nokit.get("changed")
              and "the kit is not installed in /nonexistent" in nokit.get("msg", ""),
              "an apply on a host without the kit fails (check mode %s): %s" % (check_mode, nokit.get("msg")))
    servers = [os.path.join(HOST, "codeserver")]
    facts = call("facts", code_servers=servers).get("ansible_facts", {}).get("vxkit", {})
    version = subprocess.run([os.path.join(KIT, "bin", "vxfix"), "--version"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout.decode().split()
    check(facts.get("version") == (version[-1] if version else None), "facts name the kit's version: %r" % facts.get("version"))
    check(facts.get("product_directory") == PRODUCT, "facts name the host's product directory")
    level = facts.get("level") or {}
    check((level.get("version"), level.get("karv"), level.get("language")) == ("4.0.0", "BASE", "EN_US"),
          "facts give the product's level: %s" % level)
    check(facts.get("backups") == [] and facts.get("last_record") is None, "a fresh host has no backup and no record")
    server = (facts.get("code_servers") or [{}])[0]
    check((server.get("component"), server.get("version"), server.get("language"), server.get("service_level"))
          == ("5765AB", "4.0.0", "EN_US", "QZ27500_"), "facts read the Code Server's syslevel.qrt: %s" % server)

    # An apply in check mode changes nothing; for real it applies once.
    # Its diff shows the level before and after and each file the package
    # brings, beside the product's file of that name.
    def diff_lines(result, side):
        return (result.get("diff") or {}).get(side, "").splitlines()

    brought = ["BUNDLE.LST", "B01.ZIP", "B02.ZIP", "B05.ZIP"]
    before = product_files()
    result = call("update", check_mode=True, diff=True, action="apply", source=PACKAGE)
    check(result.get("changed") and not result.get("failed"), "check mode reports the apply: %s" % result.get("msg"))
    check(product_files() == before, "check mode changes nothing")
    old, new = diff_lines(result, "before"), diff_lines(result, "after")
    check(old[:1] == ["level: * 5765AB 4.0.0 EN_US BASE"] and new[:1] == ["level: * 5765AB 4.0.1 EN_US IP21001"],
          "the diff in check mode shows the level before and after: %s" % result.get("diff"))
    check(sorted(line.split()[0] for line in new[1:]) == sorted(brought)
          and sorted(line.split()[0] for line in old[1:]) == ["B01.ZIP", "BUNDLE.LST"],
          "the diff shows the package's files and the product's files they replace: %s" % result.get("diff"))
    promised = new
    result = call("update", diff=True, action="apply", source=PACKAGE)
    check(result.get("changed") and result.get("status") == 0, "the apply succeeds: %s" % result.get("msg"))
    check(diff_lines(result, "after") == promised and diff_lines(result, "before") == old,
          "the apply's diff is what check mode showed: %s" % result.get("diff"))
    check((result.get("level_after") or {}).get("karv") == "IP21001", "the level after is the package's")
    check((result.get("record") or {}).get("action") == "apply", "the apply returns its JSON record: %s" % result.get("record"))
    result = call("update", action="apply", source=PACKAGE)
    check(result.get("changed") is False and result.get("result") == "unchanged",
          "the same apply again changes nothing: %s" % result.get("msg"))
    facts = call("facts").get("ansible_facts", {}).get("vxkit", {})
    check(len(facts.get("backups", [])) == 1, "one backup after the apply: %s" % facts.get("backups"))
    check((facts.get("last_record") or {}).get("action") == "apply", "the last record is the apply")
    result = call("update", action="delete")
    check(result.get("changed") and not call("facts").get("ansible_facts", {}).get("vxkit", {}).get("backups"),
          "delete drops the backup: %s" % result.get("msg"))
    check((result.get("level_after") or {}).get("karv") == "IP21001", "delete keeps the product as it is")

    # Refusals: each fails and says why.
    empty = os.path.join(HOST, "staging", "empty")
    os.makedirs(empty)
    # An archive whose member is a link is refused before anything is unpacked.
    hostile = os.path.join(HOST, "staging", "hostile.tar")
    header = os.path.join(HOST, "staging", "BUNDLE.LST")
    with open(header, "w") as stream:
        stream.write("* 5765AB 4.0.2 EN_US IP21002\n")
    with tarfile.open(hostile, "w") as archive:
        archive.add(header, "BUNDLE.LST")
        link = tarfile.TarInfo("B01.ZIP")
        link.type, link.linkname = tarfile.SYMTYPE, "/etc/passwd"
        archive.addfile(link)
    # A good archive is staged only under a directory of root's own that
    # nobody else may write to, never through what another user made there.
    good = os.path.join(HOST, "staging", "good.tar")
    with tarfile.open(good, "w") as archive:  # a level the product does not hold
        for name in os.listdir(PACKAGE):
            if name.upper() != "BUNDLE.LST":
                archive.add(os.path.join(PACKAGE, name), name)
        archive.add(header, "BUNDLE.LST")
    shared = os.path.join(HOST, "staging", "shared")
    os.makedirs(shared)
    os.chmod(shared, 0o1777)
    planted = os.path.join(HOST, "staging", "planted")
    os.symlink(empty, planted)
    foreign = os.path.join(HOST, "staging", "foreign")
    os.makedirs(foreign)
    os.chown(foreign, 65534, 65534)
    for args, says in (
        (dict(action="apply", src=good, source=os.path.join(shared, "vxkit-update")),
         "other users may write to it (mode 1777)"),
        (dict(action="apply", src=good, source=planted), "it is a symbolic link"),
        (dict(action="apply", src=good, source=foreign), "it belongs to uid 65534"),
        (dict(action="restore"), "there is no backup to restore"),
        (dict(action="apply", source=empty), "holds no update package"),
        (dict(action="apply"), "missing: source"),
        (dict(action="apply", source=hostile), "not a plain file inside the archive"),
        (dict(action="apply", source=PACKAGE, product_directory=os.path.join(HOST, "none")), "does not exist"),
    ):
        result = call("update", **args)
        text = "%s %s" % (result.get("cause"), result.get("msg"))
        check(result.get("failed") and says in text, "update %s fails saying %r: %s" % (args, says, text))
    check(not os.path.exists(os.path.join(HOST, "staging", "hostile")), "nothing of the refused archive is unpacked")
    check(os.listdir(shared) == [] and os.listdir(empty) == [] and os.listdir(foreign) == [],
          "nothing is staged where another user could reach it")

    # codepush on the Code Server: a package that fits, then one that does not.
    # The diff shows its level and the zips it refreshes, before and after.
    result = call("codeserver", check_mode=True, diff=True, path=servers[0], source=PACKAGE)
    old, new = diff_lines(result, "before"), diff_lines(result, "after")
    check(result.get("changed") and old[:1] == ["level: 5765AB 4.0.0 EN_US QZ27500_"]
          and new[:1] == ["level: * 5765AB 4.0.1 EN_US IP21001"]
          and [line.split()[0] for line in old[1:]] == ["B01.ZIP", "B02.ZIP"]
          and sorted(line.split()[0] for line in new[1:]) == sorted(brought),
          "codepush in check mode shows the levels and the package's files: %s" % result.get("diff"))
    result = call("codeserver", diff=True, path=servers[0], source=PACKAGE)
    check(result.get("changed") and result.get("status") == 0, "codepush succeeds: %s" % result.get("msg"))
    refreshed = diff_lines(result, "after")
    # The example package refreshes the zips; the system level file stays.
    check(diff_lines(result, "before") == old and refreshed[0].startswith("level: 5765AB ")
          and [line.split()[0] for line in refreshed[1:]] == ["B01.ZIP", "B02.ZIP"]
          and all(a != b for a, b in zip(refreshed[1:], old[1:])),
          "codepush's diff shows the level after and the refreshed zips: %s" % result.get("diff"))
    check(any("successfully updated" in m for m in result.get("messages", [])),
          "codepush's messages are returned: %s" % result.get("messages"))
    other = os.path.join(HOST, "staging", "german")
    shutil.copytree(PACKAGE, other)
    with open(os.path.join(other, "BUNDLE.LST"), "w") as stream:
        stream.write("* 5765AB 4.0.1 DE_DE IP21001\nB01.ZIP\n")
    result = call("codeserver", path=servers[0], source=other)
    check(result.get("failed") and result.get("status") == 251 and result.get("result") == -5 and result.get("cause"),
          "a package in another language fails with -5 and a cause: %s" % result.get("msg"))

    # The kit's settings faults reach the facts as warnings; a FIFO as the
    # settings file is refused at once, never waited on.
    conf = os.path.join(HOST, "etc", "vxkit.conf")
    with open(conf) as stream:
        settings = stream.read()
    with open(conf, "a") as stream:
        stream.write("ProductDirectry = /opt/typo\n")
    result = call("facts")
    facts = result.get("ansible_facts", {}).get("vxkit", {})
    check(facts.get("product_directory") == PRODUCT and any(
        "unknown key ProductDirectry" in w for w in result.get("warnings", [])),
        "an unknown key is warned about and the facts still stand: %s" % result.get("warnings"))
    os.unlink(conf)
    os.mkfifo(conf, 0o600)
    try:
        result = call("facts")
    finally:
        os.unlink(conf)
        with open(conf, "w") as stream:
            stream.write(settings)
    check(not result.get("failed") and any("not a regular file" in w for w in result.get("warnings", [])),
          "a FIFO as vxkit.conf is refused with a warning: %s" % result.get("warnings"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
