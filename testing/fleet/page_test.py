#!/usr/bin/python3
"""The fleet page of report.yml, rendered by headless Chromium: four
simulated hosts in two rings, two of them updated, h003 held after a failed
apply, h004 unreachable.  The page loads with no console message, its
counts match the CSV written beside it, the table sorts, and nothing in it
reaches out of the page.  A screenshot is kept at the path given (in the
build tree).  Run inside testing/fleet/fleet -n 4.

    page_test.py SCREENSHOT
"""
import csv
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rollout_test as fleet  # noqa: E402

TARGET = "IP21001"


def chromium(page, *args):
    """Runs headless Chromium on page with a profile of its own; (status,
    standard output, standard error)."""
    browser = shutil.which("chromium")
    profile = tempfile.mkdtemp(prefix="vxkit-chromium-")
    command = [browser, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
               "--enable-logging=stderr", "--v=0"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    try:
        run = subprocess.run(command + list(args) + [page], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    return run.returncode, run.stdout.decode("utf-8", "replace"), run.stderr.decode("utf-8", "replace")


def text_of(dom, element_id):
    """The text of the element with element_id (a <b> of the counts)."""
    start = dom.find('id="%s">' % element_id)
    if start < 0:
        return None
    start = dom.index(">", start) + 1
    return dom[start:dom.index("<", start)]


def main():
    if not shutil.which("chromium"):
        print("SKIP: chromium is not installed")
        return 77
    screenshot = sys.argv[1]
    status, tasks, text = fleet.playbook("rollout.yml", "-e", "update_source=" + fleet.PACKAGE,
                                         "--limit", "h001,h002,localhost")
    if not fleet.check(status == 0, "the rollout to h001 and h002 succeeds"):
        print(text[-3000:])
    # An unwritable product (immutable, which holds for root too): a failed
    # apply in h003's record.
    subprocess.run(["chattr", "+i", fleet.host_dir("h003", "product")], check=True)
    try:
        fleet.playbook("rollout.yml", "-e", "update_source=" + fleet.PACKAGE, "--limit", "h003,localhost")
    finally:
        subprocess.run(["chattr", "-i", fleet.host_dir("h003", "product")], check=True)
    with open(fleet.host_dir("h004", "ssh/sshd.pid")) as stream:
        os.kill(int(stream.read()), signal.SIGTERM)

    rings = os.path.join(fleet.FLEET, "rings.yml")
    with open(rings, "w") as stream:
        stream.write("all:\n  vars:\n    vxkit_rings: [pilot, broad]\n  children:\n"
                     "    pilot:\n      hosts:\n        h001:\n        h002:\n"
                     "    broad:\n      hosts:\n        h003:\n          vxkit_hold: true\n        h004:\n")
    report = os.path.join(fleet.FLEET, "fleet.csv")
    status, _, text = fleet.playbook("report.yml", "-i", os.environ["FLEET_INVENTORY"], "-i", rings,
                                     "-e", "report_path=" + report, "-e", "report_target=" + TARGET)
    fleet.check(status == 0, "report.yml succeeds")
    page = os.path.join(fleet.FLEET, "fleet.html")
    if not fleet.check(os.path.exists(page), "fleet.html is written beside the CSV"):
        print(text)
        return 1
    with open(report) as stream:
        rows = list(csv.reader(stream))[1:]
    with open(page) as stream:
        html = stream.read()
    fleet.check(" src=" not in html and " href=" not in html and "url(" not in html,
                "the page loads nothing from elsewhere")

    status, dom, log = chromium("file://" + page + "#sort=0-", "--dump-dom")
    fleet.check(status == 0, "chromium renders the page (status %d)" % status)
    console = [line for line in log.splitlines() if "CONSOLE" in line]
    fleet.check(not console, "no console message: %s" % console)
    reachable = [r for r in rows if r[1] != "unreachable"]
    expected = {
        "count-hosts": len(rows),
        "count-unreachable": len(rows) - len(reachable),
        "count-failed": sum(1 for r in rows if r[4].startswith("failed")),
        "count-behind": sum(1 for r in reachable if r[2] != TARGET),
        "count-held": 1,
    }
    for element, count in expected.items():
        fleet.check(text_of(dom, element) == str(count),
                    "%s reads %s, as the CSV says %d" % (element, text_of(dom, element), count))
    fleet.check(expected == {"count-hosts": 4, "count-unreachable": 1, "count-failed": 1, "count-behind": 1,
                             "count-held": 1}, "the fleet is as the test made it: %s" % expected)
    updated = sum(1 for r in rows if r[2] == TARGET)
    fleet.check('data-level="4.0.1 IP21001">%d<' % updated in dom, "the hosts at the target level are counted")
    body = dom[dom.find("<tbody>"):]
    order = [h for h in ("h001", "h002", "h003", "h004") if "<td>%s</td>" % h in body]
    fleet.check(order and sorted(order, key=body.index) == ["h004", "h003", "h002", "h001"],
                "#sort=0- sorts the hosts by name, descending")
    fleet.check('class="failed behind held"' in dom and 'class="unreachable"' in dom,
                "h003 and h004 are marked")
    fleet.check("<rect" in dom and "pilot (2)" in dom and "broad (2)" in dom, "the chart shows both rings")

    os.makedirs(os.path.dirname(screenshot), exist_ok=True)
    status, _, log = chromium("file://" + page, "--screenshot=" + screenshot, "--window-size=1280,900",
                              "--hide-scrollbars")
    fleet.check(status == 0 and os.path.getsize(screenshot) > 0, "the screenshot is kept at " + screenshot)
    return 1 if fleet.failures else 0


if __name__ == "__main__":
    sys.exit(main())
