#!/usr/bin/python3
"""Runs a command and samples, every 50 ms, the resident memory of its whole
process tree and of the trees below the given pids (the hosts' sshds), so
that the peak of each is known.  Prints one line "wall_s peak_ctl_kib
peak_hosts_kib" on standard error's last line; the command's own output and
status pass through.

    sample.py PIDFILE... -- COMMAND...
"""
import os
import subprocess
import sys
import time


def children():
    tree = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as stream:
                fields = stream.read().rsplit(")", 1)[1].split()
            tree.setdefault(int(fields[1]), []).append(int(name))
        except OSError:
            pass
    return tree


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as stream:
            for line in stream:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_rss(roots, tree, skip_roots=False):
    total, todo = 0, list(roots)
    seen = set()
    while todo:
        pid = todo.pop()
        if pid in seen:
            continue
        seen.add(pid)
        if not (skip_roots and pid in roots):
            total += rss_kib(pid)
        todo.extend(tree.get(pid, []))
    return total


def main():
    split = sys.argv.index("--")
    hosts = []
    for path in sys.argv[1:split]:
        with open(path) as stream:
            hosts.append(int(stream.read().strip()))
    start = time.monotonic()
    child = subprocess.Popen(sys.argv[split + 1:])
    peak_ctl = peak_hosts = 0
    while child.poll() is None:
        tree = children()
        peak_ctl = max(peak_ctl, tree_rss([child.pid], tree))
        # The listening sshds themselves are idle before and after; count
        # the sessions they fork for the run.
        peak_hosts = max(peak_hosts, tree_rss(hosts, tree, skip_roots=True))
        time.sleep(0.05)
    wall = time.monotonic() - start
    sys.stderr.write("%.2f %d %d\n" % (wall, peak_ctl, peak_hosts))
    sys.exit(child.returncode)


if __name__ == "__main__":
    main()
