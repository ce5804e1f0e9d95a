#!/usr/bin/python3
"""A rollout to three simulated hosts in one batch while the second cannot
be reached (its sshd stopped): the play fails naming it, the two hosts that
were changed are restored byte for byte, and the report says which host
gave no facts.  Run inside testing/fleet/fleet -n 3.
"""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rollout_test as fleet  # noqa: E402


def main():
    start = fleet.snapshot()
    with open(fleet.host_dir("h002", "ssh/sshd.pid")) as stream:
        os.kill(int(stream.read()), signal.SIGTERM)
    status, tasks, text = fleet.playbook("rollout.yml", "-e", "update_source=" + fleet.PACKAGE, "-e", "vxkit_serial=3")
    fleet.check(status != 0, "the rollout with an unreachable host fails")
    message = tasks.get("Fail the hosts that failed, and stop the rollout", {}).get("h002", {}).get("msg", "")
    print("failure summary: " + message)
    fleet.check(message.startswith("h002 failed: the host could not be reached"), "the summary names h002 and why")
    fleet.check("restored: h001, h003" in message, "the summary names the restored hosts")
    fleet.check(fleet.snapshot() == start, "every host is at its start, byte for byte")
    work = tasks.get("Make a directory on the controller for the update", {}).get("localhost", {}).get("path")
    fleet.check(work and not os.path.exists(work), "the controller's copy of the update is removed: %s" % work)
    fleet.check(not tasks.get("Make a directory on the controller for the update", {}).get("localhost", {})
                .get("changed"), "the controller's own work is no change")
    rows = fleet.report("unreachable")
    fleet.check(rows["h002"][1] == "unreachable" and rows["h001"][1:3] == ["4.0.0", "BASE"],
                "the report marks h002 unreachable: %s" % rows)
    return 1 if fleet.failures else 0


if __name__ == "__main__":
    sys.exit(main())
