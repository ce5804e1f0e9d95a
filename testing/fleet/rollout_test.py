#!/usr/bin/python3
"""A rollout to a fleet of 20 simulated hosts in batches of 5, run inside
testing/fleet/fleet (which provides FLEET_DIR, FLEET_EXAMPLE and the
ansible configuration):

  - check mode changes nothing on any host;
  - with h013's product directory made unwritable (immutable, which holds
    for root too), the rollout applies batches one and two, restores every
    changed host of batch three, leaves batch four untouched, and fails
    naming h013 and the cause; the report's 20 rows say so;
  - once h013 is mended, a second rollout applies the rest, the hosts
    already at the level reporting changed: false;
  - rollback.yml puts every host back to its start, byte for byte.

Exit status 0 when every check holds; each failed check is printed.
"""
import csv
import hashlib
import json
import os
import subprocess
import sys

FLEET = os.environ["FLEET_DIR"]
PACKAGE = os.path.join(os.environ["FLEET_EXAMPLE"], "package")
PLAYBOOKS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ansible", "playbooks")
HOSTS = ["h%03d" % i for i in range(1, int(os.environ["FLEET_HOSTS"]) + 1)]
BATCHES = [HOSTS[i:i + 5] for i in range(0, len(HOSTS), 5)]
FAILING = "h013"
BASE = ("4.0.0", "BASE")
UPDATED = ("4.0.1", "IP21001")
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


def host_dir(host, part):
    return os.path.join(FLEET, "hosts", host, part)


def snapshot():
    return {h: (tree(host_dir(h, "product")), tree(host_dir(h, "codeserver"))) for h in HOSTS}


def playbook(name, *args):
    """Runs a playbook with the json callback; (status, per-task results by
    host, the whole output)."""
    env = dict(os.environ, ANSIBLE_STDOUT_CALLBACK="json")
    run = subprocess.run(["ansible-playbook", os.path.join(PLAYBOOKS, name)] + list(args),
                         cwd=FLEET, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    text = run.stdout.decode("utf-8", "replace")
    tasks = {}
    try:
        start = text.index("{")
        data = json.loads(text[start:])
        for play in data["plays"]:
            for task in play["tasks"]:
                for host, result in task["hosts"].items():
                    tasks.setdefault(task["task"]["name"], {})[host] = result
    except ValueError:
        print(text)
    return run.returncode, tasks, text


def report(tag):
    path = os.path.join(FLEET, "report-%s.csv" % tag)
    status, _, text = playbook("report.yml", "-e", "report_path=" + path)
    check(status == 0, "report.yml (%s) succeeds" % tag)
    with open(path) as stream:
        rows = list(csv.reader(stream))
    check(rows[0] == ["host", "level", "karv", "last_action", "last_result", "last_time"],
          "the report's columns (%s): %s" % (tag, rows[0]))
    check(os.path.exists(path[:-4] + ".md"), "the Markdown report is written beside the CSV")
    return {row[0]: row for row in rows[1:]}


def expect_levels(rows, levels, tag):
    check(sorted(rows) == HOSTS, "the report (%s) has one row per host" % tag)
    for host in HOSTS:
        got = tuple(rows.get(host, ["", "", ""])[1:3])
        check(got == levels[host], "%s is at %s after %s (report says %s)" % (host, levels[host], tag, got))


def failed_results(tasks):
    """Each failed task's message, host by host, for the log of a check."""
    return ["%s / %s: %s" % (name, host, r.get("msg"))
            for name, hosts in tasks.items() for host, r in hosts.items() if r.get("failed")]


def applied(tasks):
    return tasks.get("Apply the update with a backup", {})


def recap(tasks):
    """The rollout's last word on every host (said once, by whichever host
    the play gave it to), as {label: [hosts]}."""
    said = [r.get("msg", "") for r in tasks.get("Say what became of every host", {}).values()]
    lists = {}
    for part in (said[0] if len(said) == 1 else "").split("; "):
        label, _, hosts = part.rpartition(": ")
        lists[label.split(": ")[-1]] = [] if hosts == "none" else hosts.split(", ")
    return lists


def main():
    rollout_args = ["-e", "update_source=" + PACKAGE, "-e", "vxkit_serial=5"]
    start = snapshot()

    # Check mode: every host would change, none does.
    status, tasks, text = playbook("rollout.yml", "--check", *rollout_args)
    check(status == 0, "a rollout in check mode succeeds: %s" % failed_results(tasks))
    check(all(applied(tasks).get(h, {}).get("changed") for h in HOSTS),
          "check mode reports a change for every host")
    check(snapshot() == start, "check mode changes nothing on any host")
    check(recap(tasks).get("applied") == HOSTS, "check mode sums up every host as applied: %s" % recap(tasks))
    check(all(not os.listdir(host_dir(h, "staging")) for h in HOSTS), "check mode copies nothing")

    # The third batch fails on h013.
    subprocess.run(["chattr", "+i", host_dir(FAILING, "product")], check=True)
    status, tasks, text = playbook("rollout.yml", *rollout_args)
    check(status != 0, "the rollout with a failing host fails")
    failed = tasks.get("Fail the hosts that failed, and stop the rollout", {})
    check(sorted(h for h, r in failed.items() if r.get("failed")) == [FAILING],
          "only %s fails the play: %s" % (FAILING, sorted(failed)))
    message = failed.get(FAILING, {}).get("msg", "")
    print("failure summary: " + message)
    check(message.startswith(FAILING + " failed: "), "the summary names the failed host")
    cause = applied(tasks).get(FAILING, {}).get("cause") or ""
    check(cause and cause in message, "the summary gives the cause (%r)" % cause)
    check("restored: h011, h012, h014, h015" in message, "the summary names the restored hosts")
    for host in BATCHES[0] + BATCHES[1]:
        check(applied(tasks).get(host, {}).get("changed"), "%s of batches one and two is applied" % host)
    restored = tasks.get("Restore the changed hosts of a failed batch", {})
    told = recap(tasks)
    print("recap: %s" % told)
    check(told == {"applied": BATCHES[0] + BATCHES[1], "already at the level": [], "failed": [FAILING],
                   "restored": [h for h in BATCHES[2] if h != FAILING], "never started": BATCHES[3], "held": []},
          "the failed rollout sums up every host it was meant to reach")
    now = snapshot()
    for host in BATCHES[2]:
        check(now[host] == start[host], "%s of batch three is back at its start, byte for byte" % host)
        if host != FAILING:
            check(restored.get(host, {}).get("changed"), "%s of batch three was restored" % host)
    for host in BATCHES[3]:
        check(host not in applied(tasks), "%s of batch four is not touched" % host)
        check(now[host] == start[host] and not os.listdir(host_dir(host, "staging")),
              "%s of batch four is as it was" % host)
    levels = {h: UPDATED if h in BATCHES[0] + BATCHES[1] else BASE for h in HOSTS}
    rows = report("failed")
    expect_levels(rows, levels, "the failed rollout")
    # The last JSON record of each host: its apply, its restore, or nothing.
    for host in HOSTS:
        want = (["apply", "success"] if host in BATCHES[0] + BATCHES[1]
                else ["restore", "success"] if host in BATCHES[2] and host != FAILING
                else ["apply", "failed (status 16)"] if host == FAILING
                else ["", ""])
        check(rows[host][3:5] == want, "the report's last action and result of %s: %s, not %s"
              % (host, rows[host][3:5], want))
        check(bool(rows[host][5]) == (want[0] != ""), "the report's last time of %s: %r" % (host, rows[host][5]))

    # Mended, the second rollout applies the rest.
    subprocess.run(["chattr", "-i", host_dir(FAILING, "product")], check=True)
    status, tasks, text = playbook("rollout.yml", *rollout_args)
    check(status == 0, "the second rollout succeeds: %s" % failed_results(tasks))
    for host in HOSTS:
        result = applied(tasks).get(host, {})
        want = host not in BATCHES[0] + BATCHES[1]
        check(result.get("changed") == want and not result.get("failed"),
              "%s is %s by the second rollout" % (host, "applied" if want else "left unchanged"))
    # A batch that holds no failure costs each host its apply alone: the
    # batch is judged once, and no failure task visits any host.
    judged = tasks.get("Judge the batch", {})
    check(sorted(judged) == [batch[0] for batch in BATCHES], "each batch is judged once: %s" % sorted(judged))
    visited = sorted(name for name in ("Restore the changed hosts of a failed batch",
                                       "Fail the hosts that failed, and stop the rollout") if name in tasks)
    check(not visited, "no failure task visits a host of a sound batch: %s" % visited)
    told = recap(tasks)
    check(told.get("applied") == BATCHES[2] + BATCHES[3] and told.get("already at the level") == BATCHES[0] + BATCHES[1],
          "the second rollout sums up the hosts applied and those already at the level: %s" % told)
    expect_levels(report("second"), {h: UPDATED for h in HOSTS}, "the second rollout")

    # Rollback: every host back at its start.
    status, tasks, text = playbook("rollback.yml", "-e", "rollback_level=IP21001")
    check(status == 0, "rollback.yml succeeds: %s" % failed_results(tasks))
    check(snapshot() == start, "after the rollback every host is at its start, byte for byte")
    rows = report("rollback")
    expect_levels(rows, {h: BASE for h in HOSTS}, "the rollback")
    check(all(rows[h][3:5] == ["restore", "success"] for h in HOSTS), "the report shows every host's restore")

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
