#!/usr/bin/python3
"""The site's trust root on the fleet and the controller's fetch through
TUF, run inside testing/fleet/fleet -n 3, against a repository made with
the installed vxrepo and served over HTTP on the controller's loopback:

  - trustroot.yml refuses a run without a root, a file that is no root
    metadata and hosts without the kit (in check mode too), installing
    nothing;
  - in check mode it reports every host changed and writes nothing; then it
    installs the root at each host's own place (owner root, mode 0644, the
    site's bytes) and points the host's settings at it, never writing into
    the kit's prefix, which all hosts share here; a second run changes
    nothing, and a host whose copy differs is changed back alone; a host's
    own kit then fetches through TUF from the root installed;
  - rollout.yml with a served file that does not match its metadata fails
    before any host is touched, saying why, and leaves no scratch directory;
  - from the untouched repository it fetches through TUF and applies the
    update everywhere; the controller's trusted metadata is then kept,
    whatever root a later run names.

Exit status 0 when every check holds; each failed check is printed.
"""
import functools
import http.server
import os
import shutil
import stat
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rollout_test as fleet  # noqa: E402

KIT = os.environ["FLEET_KIT"]
UPDATED = "* 5765AB 4.0.1 EN_US IP21001"
METADATA = os.path.join("ps", "products", "vx2", "metadata")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def vxrepo(*args):
    run = subprocess.run([os.path.join(KIT, "bin", "vxrepo")] + list(args),
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if not fleet.check(run.returncode == 0, "vxrepo %s: %s" % (" ".join(args), run.stdout.decode())):
        sys.exit(1)


def make_repositories(serve):
    """serve/good: v4/vx401 (the example package) signed with vxrepo;
    serve/bad: the same with one target's bytes changed after signing;
    serve/other: a repository of other keys.  The root of good."""
    good = os.path.join(serve, "good")
    vxrepo("init", good, "--keys", os.path.join(fleet.FLEET, "keys"))
    vxrepo("add", good, "v4/vx401", fleet.PACKAGE, "--keys", os.path.join(fleet.FLEET, "keys"))
    vxrepo("init", os.path.join(serve, "other"), "--keys", os.path.join(fleet.FLEET, "other-keys"))
    bad = os.path.join(serve, "bad")
    shutil.copytree(good, bad)
    update = os.path.join(bad, "ps", "products", "vx2", "fixes", "v4", "vx401")
    for name in os.listdir(update):
        if name.upper().endswith("B01.ZIP"):
            with open(os.path.join(update, name), "wb") as stream:
                stream.write(b"not the signed bytes")
    return os.path.join(good, METADATA, "1.root.json")


def read(path):
    with open(path, "rb") as stream:
        return stream.read()


def level(host):
    with open(os.path.join(fleet.host_dir(host, "product"), "BUNDLE.LST")) as stream:
        return stream.readline().strip()


def changed_hosts(tasks, name):
    return sorted(h for h, r in tasks.get(name, {}).items() if r.get("changed"))


def main():
    serve = os.path.join(fleet.FLEET, "serve")
    root = make_repositories(serve)
    # On every address of the controller's namespace: its loopback, and the
    # fleet's bridge, which only the test's hosts are on.
    server = http.server.ThreadingHTTPServer(("", 0), functools.partial(QuietHandler, directory=serve))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d" % server.server_address[1]

    places = {h: os.path.join(fleet.host_dir(h, "etc"), "update-root.json") for h in fleet.HOSTS}
    trust = os.path.join(fleet.FLEET, "trust.yml")
    with open(trust, "w") as stream:
        stream.write("all:\n  children:\n    vxkit_hosts:\n      hosts:\n")
        for host in fleet.HOSTS:
            stream.write("        %s:\n          vxkit_update_root_path: %s\n" % (host, places[host]))
    inventory = ["-i", os.environ["FLEET_INVENTORY"], "-i", trust]
    shared_root = os.path.join(KIT, "etc", "vxkit", "update-root.json")
    confs = {h: read(os.path.join(fleet.host_dir(h, "etc"), "vxkit.conf")) for h in fleet.HOSTS}

    def nothing_installed(what):
        fleet.check(not any(os.path.exists(p) for p in places.values()) and not os.path.exists(shared_root),
                    "%s installs no root anywhere" % what)
        fleet.check(all(read(os.path.join(fleet.host_dir(h, "etc"), "vxkit.conf")) == confs[h] for h in fleet.HOSTS),
                    "%s leaves every host's settings as they were" % what)

    status, _, text = fleet.playbook("trustroot.yml", *inventory)
    fleet.check(status != 0 and "give vxkit_update_root" in text, "a run without a root is refused, saying so")
    nothing_installed("a run without a root")
    text_file = os.path.join(fleet.FLEET, "not-json.txt")
    with open(text_file, "w") as stream:
        stream.write("root of all evil\n")
    for what, path in (("timestamp metadata", os.path.join(os.path.dirname(root), "timestamp.json")),
                       ("a file that is no JSON", text_file),
                       ("a file that is not there", os.path.join(fleet.FLEET, "missing.json"))):
        status, _, text = fleet.playbook("trustroot.yml", *inventory, "-e", "vxkit_update_root=" + path)
        fleet.check(status != 0 and "%s is no TUF root metadata" % path in text, "%s is refused as a root" % what)
        nothing_installed("a refused root (%s)" % what)

    install = inventory + ["-e", "vxkit_update_root=" + root]
    for check_mode in (["--check"], []):
        status, tasks, _ = fleet.playbook("trustroot.yml", *check_mode, *install, "-e", "vxkit_prefix=/nonexistent")
        said = tasks.get("Refuse a host whose kit does not answer", {})
        fleet.check(status != 0 and sorted(h for h, r in said.items() if r.get("failed")
                                           and "kit in /nonexistent does not say its settings" in r.get("msg", ""))
                    == fleet.HOSTS, "hosts without the kit fail, saying so (%s): %s" % (check_mode, said))
        nothing_installed("a run on hosts without the kit %s" % check_mode)
    status, tasks, _ = fleet.playbook("trustroot.yml", "--check", *install)
    fleet.check(status == 0, "the install in check mode succeeds: %s" % fleet.failed_results(tasks))
    fleet.check(changed_hosts(tasks, "Install the trust root") == fleet.HOSTS, "check mode reports every host changed")
    nothing_installed("check mode")

    status, tasks, _ = fleet.playbook("trustroot.yml", *install)
    fleet.check(status == 0, "the install succeeds: %s" % fleet.failed_results(tasks))
    fleet.check(changed_hosts(tasks, "Install the trust root") == fleet.HOSTS, "every host is changed")
    for host in fleet.HOSTS:
        info = os.stat(places[host]) if os.path.exists(places[host]) else None
        fleet.check(info is not None and read(places[host]) == read(root), "%s holds the site's root" % host)
        fleet.check(info is not None and info.st_uid == 0 and stat.S_IMODE(info.st_mode) == 0o644,
                    "%s's root is root's, mode 0644" % host)
        conf = read(os.path.join(fleet.host_dir(host, "etc"), "vxkit.conf")).decode()
        fleet.check(conf.count("UpdateTrustRoot = %s\n" % places[host]) == 1, "%s's settings name its root" % host)
    fleet.check(not os.path.exists(shared_root), "nothing is written into the kit's shared prefix")

    # A host's own kit now reads the repository through TUF from the
    # installed root, over the fleet's bridge.
    host_conf = os.path.join(fleet.host_dir("h001", "etc"), "vxkit.conf")
    host_state = os.path.join(fleet.FLEET, "hosts", "h001", "trust")
    with open(host_conf, "a") as stream:
        stream.write("UpdateRepositoryHost = http://10.77.0.1:%d/good\nUpdateTrustState = %s\n"
                     % (server.server_address[1], host_state))
    fetched = os.path.join(fleet.host_dir("h001", "staging"), "vx401")
    run = subprocess.run(["ansible", "h001", "-m", "ansible.builtin.command", "-a",
                          "%s/bin/vxfetch v4 vx401 %s" % (KIT, fetched)],
                         cwd=fleet.FLEET, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    fleet.check(run.returncode == 0 and sorted(os.listdir(fetched)) == ["B01.ZIP", "B02.ZIP", "B05.ZIP", "BUNDLE.LST"],
                "h001's kit fetches the update through TUF: %s" % run.stdout.decode("utf-8", "replace")[-600:])
    trusted = [os.path.join(host_state, d, "root.json") for d in os.listdir(host_state)] if os.path.isdir(host_state) else []
    fleet.check(len(trusted) == 1 and read(trusted[0]) == read(root), "h001 starts its trust from the installed root")
    shutil.rmtree(fetched, ignore_errors=True)

    status, tasks, _ = fleet.playbook("trustroot.yml", *install)
    fleet.check(status == 0 and not changed_hosts(tasks, "Install the trust root")
                and not changed_hosts(tasks, "Point the host's kit at the trust root"),
                "a second install changes nothing: %s" % fleet.failed_results(tasks))
    with open(places["h002"], "wb") as stream:
        stream.write(b'{"signed": {"_type": "root"}, "signatures": []}')
    status, tasks, _ = fleet.playbook("trustroot.yml", *install)
    fleet.check(status == 0 and changed_hosts(tasks, "Install the trust root") == ["h002"]
                and read(places["h002"]) == read(root), "only h002, whose root differed, is changed back")

    # The controller: settings, trusted metadata, locks and scratch space of
    # its own.
    controller = os.path.join(fleet.FLEET, "controller")
    scratch = os.path.join(controller, "tmp")
    state = os.path.join(controller, "trust")
    os.makedirs(scratch)
    conf = os.path.join(controller, "vxkit.conf")
    os.environ.update(VXKIT_CONF=conf, TMPDIR=scratch, VXKIT_LOCK_DIR=os.path.join(controller, "lock"))
    os.makedirs(os.environ["VXKIT_LOCK_DIR"])

    def serve_from(base):
        with open(conf, "w") as stream:
            stream.write("UpdateRepositoryHost = %s/%s\nUpdateTrustState = %s\n" % (url, base, state))

    rollout = ["-e", "update_version=v4", "-e", "update_name=vx401", "-e", "vxkit_update_root=" + root,
               "-e", "vxkit_fetch=" + os.path.join(KIT, "bin", "vxfetch"), "-e", "vxkit_serial=3"]
    start = fleet.snapshot()
    serve_from("bad")
    status, tasks, text = fleet.playbook("rollout.yml", *rollout)
    said = tasks.get("Say why the update was refused", {}).get("localhost", {}).get("msg", "")
    print("refused fetch says: " + said)
    fleet.check(status != 0, "a rollout whose fetch is refused fails")
    fleet.check(said.startswith("vxfetch did not fetch v4/vx401 through TUF from the trust root " + root)
                and "(status 3: the update did not verify)" in said and "B01.ZIP" in said
                and said.endswith("No host was touched."), "the play says why the fetch was refused")
    fleet.check("Apply the update with a backup" not in tasks and fleet.snapshot() == start
                and all(not os.listdir(fleet.host_dir(h, "staging")) for h in fleet.HOSTS),
                "no host is touched")
    fleet.check(not os.listdir(scratch), "the controller keeps no scratch directory: %s" % os.listdir(scratch))

    serve_from("good")
    status, tasks, text = fleet.playbook("rollout.yml", *rollout)
    fleet.check(status == 0, "the rollout through TUF succeeds: %s" % fleet.failed_results(tasks))
    fleet.check(all(level(h) == UPDATED for h in fleet.HOSTS), "every host holds the fetched update")
    fleet.check(not os.listdir(scratch), "the controller's scratch directory is gone")
    # One directory of trusted metadata per repository URL.
    trusted = [os.path.join(state, d, "root.json") for d in os.listdir(state) if d.endswith("_good")]
    fleet.check(len(trusted) == 1 and read(trusted[0]) == read(root), "the controller trusts the site's root")

    # The root named is only where trust starts: the controller's trusted
    # metadata stays, and so does its trust in the repository.
    other = os.path.join(serve, "other", METADATA, "1.root.json")
    rollout[rollout.index("vxkit_update_root=" + root)] = "vxkit_update_root=" + other
    status, tasks, _ = fleet.playbook("rollout.yml", *rollout)
    fleet.check(status == 0 and not changed_hosts(tasks, "Apply the update with a backup"),
                "a later run naming another root still fetches from the trusted repository: %s"
                % fleet.failed_results(tasks))
    fleet.check(trusted and read(trusted[0]) == read(root), "the controller's trusted root is kept")
    server.shutdown()
    return 1 if fleet.failures else 0


if __name__ == "__main__":
    sys.exit(main())
