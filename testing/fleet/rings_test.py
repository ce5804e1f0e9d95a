#!/usr/bin/python3
"""A rollout over three rings of six simulated hosts (pilot h001-h002,
early h003-h004, broad h005-h006, h006 held), run inside
testing/fleet/fleet -n 6:

  - approved for pilot only, it applies h001 and h002, stops before early
    without failing, and says which hosts were never started and which
    are held;
  - batches never span two rings;
  - after approve.yml records early and broad (who and when, in the
    controller's approvals file), the same rollout reaches h003 to h005,
    leaves h001 and h002 unchanged, and h006 held as it was;
  - a second rollback.yml of the pilot ring says there is nothing to
    restore, without failing;
  - a rollout, report or approval limited without localhost is refused
    before any host is touched; with it, only the limit's hosts are updated;
  - the play sums up every host: applied, never started, held.

Exit status 0 when every check holds; each failed check is printed.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rollout_test as fleet  # noqa: E402

UPDATED = "* 5765AB 4.0.1 EN_US IP21001"


def level(host):
    with open(os.path.join(fleet.host_dir(host, "product"), "BUNDLE.LST")) as stream:
        return stream.readline().strip()


def main():
    rings = os.path.join(fleet.FLEET, "rings.yml")
    with open(rings, "w") as stream:
        stream.write("all:\n  vars:\n    vxkit_rings: [pilot, early, broad]\n  children:\n"
                     "    pilot:\n      hosts:\n        h001:\n        h002:\n"
                     "    early:\n      hosts:\n        h003:\n        h004:\n"
                     "    broad:\n      hosts:\n        h005:\n        h006:\n          vxkit_hold: true\n")
    approvals = os.path.join(fleet.FLEET, "approvals.yml")
    inventory = ["-i", os.environ["FLEET_INVENTORY"], "-i", rings, "-e", "vxkit_approvals=" + approvals]
    rollout = inventory + ["-e", "update_source=" + fleet.PACKAGE, "-e", "vxkit_serial=3"]
    # The play recap (and the json callback) show the custom stats.
    os.environ["ANSIBLE_SHOW_CUSTOM_STATS"] = "1"

    status, _, text = fleet.playbook("approve.yml", *inventory, "-e", "update_name=package", "-e", "ring=pilot",
                                     "-e", "approver=alice")
    fleet.check(status == 0, "approve.yml records pilot")
    status, tasks, text = fleet.playbook("rollout.yml", *rollout)
    fleet.check(status == 0, "a rollout that stops at a missing approval does not fail")
    said = tasks.get("Say which hosts are held and where the rollout stops", {}).get("localhost", {}).get("msg", "")
    print("rollout says: " + said)
    fleet.check("stops before ring early" in said and "never started: h003, h004, h005" in said
                and "held (left alone): h006" in said, "the play says where it stopped and who waits")
    fleet.check([level(h) == UPDATED for h in fleet.HOSTS] == [True, True, False, False, False, False],
                "only the pilot ring is updated")
    applied = tasks.get("Apply the update with a backup", {})
    fleet.check(sorted(applied) == ["h001", "h002"], "only pilot hosts were applied: %s" % sorted(applied))
    told = fleet.recap(tasks)
    fleet.check(told.get("applied") == ["h001", "h002"] and told.get("never started") == ["h003", "h004", "h005"]
                and told.get("held") == ["h006"], "the recap names the hosts never started and held: %s" % told)
    try:
        stats = json.loads(text[text.index("{"):]).get("global_custom_stats", {}).get("vxkit_recap", {})
    except ValueError:
        stats = {}
    fleet.check(stats.get("never_started") == ["h003", "h004", "h005"] and stats.get("held") == ["h006"]
                and stats.get("applied") == ["h001", "h002"], "the play's custom stats carry the recap: %s" % stats)

    for ring, who in (("early", "bob"), ("broad", "carol")):
        status, _, _ = fleet.playbook("approve.yml", *inventory, "-e", "update_name=package", "-e", "ring=" + ring,
                                      "-e", "approver=" + who)
        fleet.check(status == 0, "approve.yml records " + ring)
    status, _, text = fleet.playbook("approve.yml", *inventory, "-e", "update_name=package", "-e", "ring=nosuch")
    fleet.check(status != 0, "an approval for a ring that is none is refused")
    status, _, text = fleet.playbook("approve.yml", *inventory, "-e", "update_name=package", "-e", "ring=broad",
                                     "--limit", "h005")
    fleet.check(status != 0 and "leaves out localhost, where the approval is recorded" in text,
                "an approval limited without localhost is refused, not left unrecorded")
    with open(approvals) as stream:
        entries = [line for line in stream if line.strip()]
    fleet.check(len(entries) == 3 and all('"by"' in e and '"time"' in e for e in entries)
                and '"ring": "early"' in entries[1] and '"by": "bob"' in entries[1],
                "the approvals file records who approved what, when: %s" % entries)

    status, tasks, text = fleet.playbook("rollout.yml", *rollout)
    fleet.check(status == 0, "the approved rollout succeeds: %s" % fleet.failed_results(tasks))
    said = tasks.get("Say which hosts are held and where the rollout stops", {}).get("localhost", {}).get("msg", "")
    print("rollout says: " + said)
    # Batches of 3 at most, cut at each ring: pilot 2, early 2, broad 1.
    fleet.check("rings: pilot, early, broad; batches of 2, 2, 1 hosts" in said, "no batch spans two rings")
    applied = tasks.get("Apply the update with a backup", {})
    fleet.check(sorted(h for h, r in applied.items() if r.get("changed")) == ["h003", "h004", "h005"],
                "the second rollout changes h003 to h005 only: %s" % sorted(applied))
    fleet.check(not applied.get("h001", {}).get("changed", True), "h001 already at the level is unchanged")
    fleet.check("h006" not in applied and level("h006") != UPDATED, "the held h006 is left alone")
    # A second rollback on the pilot ring: the first restores, the second
    # finds nothing to restore and says so without failing.
    pilot = ["--limit", "h001,h002"]
    status, tasks, _ = fleet.playbook("rollback.yml", *pilot)
    fleet.check(status == 0 and level("h001") != UPDATED, "rollback.yml restores the pilot ring")
    status, tasks, text = fleet.playbook("rollback.yml", *pilot)
    said = tasks.get("Say that there is nothing to restore", {})
    fleet.check(status == 0, "a second rollback does not fail: %s" % fleet.failed_results(tasks))
    fleet.check(said.get("h001", {}).get("msg") == "h001 has no backup: nothing to restore",
                "the second rollback says h001 has nothing to restore: %s" % said)

    # A limit must take in the controller, where the update is fetched and
    # the batches planned; with it, only the limit's hosts are updated.
    status, tasks, text = fleet.playbook("rollout.yml", *rollout, "--limit", "h001")
    said = tasks.get("Refuse a limit without localhost", {})
    fleet.check(status != 0 and any("--limit h001 leaves out localhost" in r.get("msg", "") for r in said.values())
                and "Apply the update with a backup" not in tasks and level("h001") != UPDATED,
                "a limit without localhost is refused, saying so, before any host is touched: %s" % said)
    status, tasks, text = fleet.playbook("rollout.yml", *rollout, "--limit", "h001,h002,localhost")
    fleet.check(status == 0 and sorted(tasks.get("Apply the update with a backup", {})) == ["h001", "h002"]
                and level("h001") == UPDATED, "a limit with localhost updates its hosts only: %s"
                % fleet.failed_results(tasks))
    fleet.check(fleet.recap(tasks).get("applied") == ["h001", "h002"], "the recap names the limit's hosts")
    report = os.path.join(fleet.FLEET, "limited.csv")
    status, tasks, text = fleet.playbook("report.yml", "-e", "report_path=" + report, "--limit", "h001")
    said = tasks.get("Refuse a limit without localhost", {})
    fleet.check(status != 0 and not os.path.exists(report)
                and any("leaves out localhost, where the report is written" in r.get("msg", "") for r in said.values()),
                "a report limited without localhost is refused, not left unwritten: %s" % said)
    return 1 if fleet.failures else 0


if __name__ == "__main__":
    sys.exit(main())
