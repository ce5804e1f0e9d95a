#!/usr/bin/python
# -*- coding: utf-8 -*-
# Applies an update package to a host's product, or restores or deletes the
# backup of an earlier apply, through the kit's windowless vxfix run.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: update
short_description: Apply a software update to the product, or restore or delete its backup
description:
  - Runs the kit's C(vxfix /Q) on the host, which starts the product's setup
    program, and turns its exit status into C(failed) and C(changed).
  - C(apply) is C(changed=false) when the product already holds the package's
    level, that is when the first line of the product's C(BUNDLE.LST) names
    the same component id, version, language and fix id as the package's,
    and the product is not half-applied (a cut-off change holds no level).
  - A run that does not end within I(timeout) is stopped with everything it
    started (SIGTERM to its process group, then SIGKILL to what is left of
    its session) and waited for; the host is then C(failed) and C(changed),
    so that a batch restore includes it.
  - The run is made in a scratch directory of its own (where C(vxfix) writes
    C(VXFIX.RSP)), with no display and C(REMOTE_INSTALL_STATE) unset.
  - The levels, backups and the run's record are what the kit says (C(vxfix --facts), see vxfix(1)); the faults it
    names (an unknown key in C(vxkit.conf), a file that cannot be read) are warnings.
version_added: "1.0.0"
author: vxkit maintainers (!UNKNOWN)
options:
  action:
    description:
      - C(apply) applies the package in I(source) (C(vxfix /Q /A source), with C(/B) when I(backup)).
      - C(restore) puts back the most recent backup (C(vxfix /Q /U)).
      - C(delete) drops the most recent backup, keeping the product as it is (C(vxfix /Q /D)).
    type: str
    choices: [apply, restore, delete]
    default: apply
  source:
    description:
      - The directory on the host that holds the update package (its C(BUNDLE.LST) and zips), or a tar archive
        of such a directory (compressed or not). Required for C(apply).
      - An archive is unpacked beside itself into the directory of its name without the extension (C(vx401.tar.gz)
        into C(vx401/)), replacing that directory, and applied from there; an archive member that is a link or a
        device or whose name leaves the archive's top refuses the archive. The package's level is read from the
        unpacked directory, so an archive is unpacked also when the product already holds its level; in check
        mode it is unpacked into a private temporary directory that is removed again.
    type: path
  src:
    description:
      - A tar archive of the update package on the controller. It is sent to the host with the task and unpacked
        into I(source) (made when missing, replaced when there), which is then applied; one transfer and one run
        on the host, whatever the package holds.
    type: path
  backup:
    description: Whether C(apply) keeps a backup that C(restore) can put back.
    type: bool
    default: true
  product_directory:
    description:
      - The product directory to update. Given, it overrides the kit's setting C(ProductDirectory) for this run.
      - Not given, the kit's setting is used (C(VXKIT_CONF), else the kit's C(etc/vxkit.conf)).
    type: path
extends_documentation_fragment:
  - vxkit.fleet.kit
  - vxkit.fleet.kit.run
attributes:
  check_mode:
    support: full
    description: Reports what would change (the levels are read, nothing is run).
  diff_mode:
    support: full
    description: >-
      Shows the product's level before and after and, for C(apply), each file the package brings (name, size,
      SHA-256) beside the product's file of that name before; in check mode the level the package would bring.
  platform:
    support: full
    platforms: posix
    description: Linux hosts with the vxkit kit installed.
notes:
  - The run's record in the kit's C(vx2karv.jsonl) (beside the update log) is returned as I(record); a kit that
    writes no JSON record gives C(null) there.
"""

EXAMPLES = r"""
- name: Apply the update copied to the host, with a backup
  vxkit.fleet.update:
    action: apply
    source: /var/tmp/vxkit/vx401
    prefix: /opt/vxkit
  register: applied

- name: Send the update from the controller and apply it, in one task
  vxkit.fleet.update:
    src: /srv/updates/vx401.tar.gz
    source: /var/tmp/vxkit/vx401
    prefix: /opt/vxkit

- name: Put the product back as it was before the last apply
  vxkit.fleet.update:
    action: restore
    prefix: /opt/vxkit
    product_directory: /opt/vxproduct
"""

RETURN = r"""
status:
  description: The exit status of vxfix (null when it was not run).
  returned: always
  type: int
  sample: 16
result:
  description: >-
    C(success), C(warning) (done, with something passed over), C(unchanged) (the product already holds the
    level), C(failed) (the setup program's failure), C(refused) (the kit refused to run), or C(error) (vxfix
    could not be run).
  returned: always
  type: str
  sample: failed
cause:
  description: The cause of a failure or warning in plain words, from the run's record or vxfix's standard error.
  returned: always
  type: str
  sample: the product directory /opt/vxproduct does not exist
product_directory:
  description: The product directory the run worked on.
  returned: always
  type: str
level_before:
  description: The product's level before the run (C(header), C(component), C(version), C(language), C(karv)); null without a BUNDLE.LST.
  returned: always
  type: dict
  sample: {"header": "* 5765AB 4.0.0 EN_US BASE", "component": "5765AB", "version": "4.0.0", "language": "EN_US", "karv": "BASE"}
level_after:
  description: The product's level after the run; null when it is half-applied.
  returned: always
  type: dict
half_applied:
  description: >-
    Whether the run left the product half-applied (a change was cut off; the next run finishes or refuses it).
    Such a run always counts as C(changed).
  returned: when vxfix was run
  type: bool
package_level:
  description: The level in the package's BUNDLE.LST header (C(apply) only).
  returned: when action is apply
  type: dict
record:
  description: The JSON record the kit appended for this run; null when it wrote none.
  returned: always
  type: dict
source:
  description: The directory the package was applied from (for an archive, where it was unpacked).
  returned: when action is apply
  type: str
stderr:
  description: What vxfix wrote on standard error.
  returned: always
  type: str
"""

import os
import shutil
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vxkit.fleet.plugins.module_utils import packagediff, vxkit


def outcome_of(status):
    """(result, failed) for an exit status of vxfix."""
    if status == 0:
        return "success", False
    if status == 4:
        return "warning", False
    if status in vxkit.KIT_REFUSALS:
        return "refused", True
    return "failed", True


def stage(module, source, sent):
    """(directory, None) of the package to apply, or (None, why).  An archive
    (sent from the controller, or found at source) is unpacked into source
    (vxkit.unpack_archive); in check mode into a private directory of its
    own, which package_level reads and removes, so that nothing on the host
    changes."""
    archive = sent or (source if vxkit.is_archive(source) else None)
    if not archive:
        return source, None
    if module.check_mode:
        scratch = tempfile.mkdtemp(prefix="vxkit-check-")
        staged, reason = vxkit.unpack_archive(archive, os.path.join(scratch, "package"))
        if staged is None:
            shutil.rmtree(scratch, ignore_errors=True)
        return staged, reason
    return vxkit.unpack_archive(sent, source) if sent else vxkit.unpack_archive(archive)


def package_level(prefix, directory, check_mode):
    """The level in the package's BUNDLE.LST header as the kit reads it (the
    level of a product directory at the package); None without one.  A
    check mode's private copy is removed."""
    try:
        if not os.path.isdir(directory):
            return None
        facts, _ = vxkit.kit_facts(prefix, product_directory=os.path.abspath(directory))
        return facts.get("level") if facts else None
    finally:
        scratch = os.path.dirname(directory)
        if check_mode and os.path.basename(scratch).startswith("vxkit-check-"):
            shutil.rmtree(scratch, ignore_errors=True)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            action=dict(type="str", default="apply", choices=["apply", "restore", "delete"]),
            source=dict(type="path"),
            src=dict(type="path"),
            backup=dict(type="bool", default=True),
            prefix=dict(type="path", default="/usr"),
            product_directory=dict(type="path"),
            timeout=dict(type="int", default=3600),
        ),
        required_if=[("action", "apply", ["source"])],
        supports_check_mode=True,
    )
    p = module.params
    action, prefix = p["action"], p["prefix"]
    result = dict(changed=False, status=None, result=None, cause=None, product_directory=p["product_directory"],
                  level_before=None, level_after=None, record=None, stderr="")

    # Without the kit nothing could be applied: check mode must not report
    # a change that the real run would fail.
    vxfix = os.path.join(prefix, "bin", "vxfix")
    facts, error = vxkit.kit_facts(prefix, product_directory=p["product_directory"])
    if facts is None:
        result.update(result="error", cause=error)
        module.fail_json(msg=error, **result)
    for warning in vxkit.facts_warnings(facts):
        module.warn(warning)
    product = facts.get("product_directory")
    result["product_directory"] = product
    if not product:
        result.update(result="error", cause="no product directory is set (ProductDirectory)")
        module.fail_json(msg=result["cause"], **result)
    before = facts.get("level")
    result.update(level_before=before, level_after=before)
    # Read only for --diff: the package's files and the product's of the
    # same names, before anything is run.
    brought, replaced, names = [], [], []

    if action == "apply":
        source, reason = stage(module, p["source"], p["src"])
        if source is None:
            result.update(result="error", cause=reason)
            module.fail_json(msg=reason, **result)
        package = package_level(prefix, source, module.check_mode)
        result["package_level"] = package
        if module.check_mode:
            source = p["source"]
        if package is None and not (module.check_mode and not os.path.exists(source) and not p["src"]):
            result.update(result="error", cause="%s holds no update package (no BUNDLE.LST header)" % source)
            module.fail_json(msg=result["cause"], **result)
        if package is not None and vxkit.same_level(before, package):
            result.update(result="unchanged", cause=None)
            module.exit_json(msg="the product already holds %s" % package["header"], **result)
        if module._diff:
            brought = packagediff.package_files(p["src"] or p["source"])
            names = [f["name"] for f in brought]
            found, _ = vxkit.kit_facts(prefix, product_directory=product, files=names)
            replaced = packagediff.product_files(vxkit.found_files(found), names)
        result["source"] = source
        argv = ["/Q", "/A", source] + (["/B"] if p["backup"] else [])
    else:
        if not facts.get("backups"):
            result.update(result="failed", status=None,
                          cause="there is no backup to %s in %s" % (action, product))
            module.fail_json(msg=result["cause"], **result)
        argv = ["/Q", "/U" if action == "restore" else "/D"]

    if module.check_mode:
        result.update(changed=True, result="success")
        if module._diff and action == "apply":
            result["diff"] = packagediff.level_diff(product, before, package, replaced, brought)
        elif module._diff:
            newest = facts["backups"][-1]
            note = "%s backup %d of %s" % ("restores" if action == "restore" else "deletes", newest["number"], newest["time"])
            result["diff"] = packagediff.level_diff(product, before, before, after_notes=[note])
        module.exit_json(msg="would run vxfix %s" % " ".join(argv), **result)

    env = vxkit.clean_environment({"ProductDirectory": product})
    run = vxkit.run_kit([vxfix] + argv, env, p["timeout"])
    status, stderr = run["status"], run["stderr"]
    later, error = vxkit.kit_facts(prefix, product_directory=product, files=names)
    if later is None:
        module.warn("the product's state after the run is not known: %s" % error)
    after = later.get("level") if later else None
    record = vxkit.new_record(facts, later)
    result.update(status=status, stderr=stderr, level_after=after, record=record,
                  half_applied=bool(later.get("half_applied")) if later else False)
    if module._diff:
        result["diff"] = packagediff.level_diff(
            product, before, after, replaced, packagediff.product_files(vxkit.found_files(later), names),
            after_notes=["half-applied: a change was cut off"] if result["half_applied"] else [])
    if run["timed_out"]:
        # The run was stopped midway: the product or its backups may have
        # changed, so the host counts as changed and a batch restore takes it.
        cause = "vxfix did not end within %d seconds and was stopped" % p["timeout"]
        if result["half_applied"]:
            cause += "; the product %s is left half-applied" % product
        result.update(result="failed", cause=cause, changed=True)
        module.fail_json(msg="%s failed: %s" % (action, cause), **result)
    if status is None:
        result.update(result="error", cause=stderr)
        module.fail_json(msg=stderr, **result)

    word, failed = outcome_of(status)
    cause = (record or {}).get("cause") or vxkit.cause_line(stderr, "vxfix")
    if failed and not cause:
        cause = vxkit.KIT_REFUSALS.get(status) or vxkit.SETUP_RESULTS.get(status) or "vxfix ended with status %d" % status
    result.update(result=word, cause=cause if (failed or word == "warning") else None)
    # A restore or delete changes the product or its backups; a failed run
    # counts as a change when the level moved all the same or the product is
    # left half-applied.
    # Facts that cannot be read after the run leave the product in doubt.
    result["changed"] = (not failed) or (after != before) or result["half_applied"] or later is None
    if failed:
        module.fail_json(msg="%s failed: %s (status %d)" % (action, cause, status), **result)
    if word == "warning":
        module.warn("%s: %s" % (action, cause))
    module.exit_json(msg="%s done (status %d)" % (action, status), **result)


if __name__ == "__main__":
    main()
