#!/usr/bin/python
# -*- coding: utf-8 -*-
# Refreshes a Code Server from an update package with the kit's codepush.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: codeserver
short_description: Refresh a Code Server's zip files from an update package with codepush
description:
  - Runs the kit's C(codepush) on a Code Server directory with an update package. C(codepush) first checks that the
    package fits the component id, version and language in the Code Server's C(syslevel.qrt), then refreshes the
    Code Server's zip files with C(pkunzip2) and C(pkzip2) (the kit's, put first on C(PATH)).
  - Its messages go to the kit's update log, as when C(vxfix) starts it; those of this run are returned.
  - A run that succeeds is always reported as C(changed), since C(codepush) cannot tell a refresh that changed
    nothing from one that did.
version_added: "1.0.0"
author: vxkit maintainers (!UNKNOWN)
options:
  path:
    description: The Code Server directory (it holds C(b01.zip) and C(syslevel.qrt)).
    type: path
    required: true
  source:
    description: The directory on the host that holds the update package.
    type: path
    required: true
extends_documentation_fragment:
  - vxkit.fleet.kit
  - vxkit.fleet.kit.run
attributes:
  check_mode:
    support: full
    description: Reads the Code Server's level and reports a change; codepush is not run.
  diff_mode:
    support: full
    description: >-
      Shows the Code Server's level before and after (component, version, language, service level) and each file
      the package brings (name, size, SHA-256) beside the Code Server's file of that name, before and after; in
      check mode the package's level and files.
  platform:
    support: full
    platforms: posix
    description: Linux hosts with the vxkit kit installed.
"""

EXAMPLES = r"""
- name: Refresh every Code Server of the host from the update
  vxkit.fleet.codeserver:
    path: "{{ item }}"
    source: /var/tmp/vxkit/vx401
    prefix: /opt/vxkit
  loop: "{{ vxkit_code_servers | default([]) }}"
"""

RETURN = r"""
status:
  description: The exit status of codepush (null when it was not run).
  returned: always
  type: int
  sample: 250
result:
  description: The result of codepush as it reports it, 0 or a negative number (-6 is status 250).
  returned: always
  type: int
  sample: -6
cause:
  description: The cause of a failure in plain words.
  returned: always
  type: str
messages:
  description: The lines codepush wrote to the update log and to the console during this run.
  returned: always
  type: list
  elements: str
level:
  description: The Code Server's level from its syslevel.qrt after the run (C(component), C(version), C(language), C(service_level)).
  returned: always
  type: dict
log:
  description: The update log codepush wrote to.
  returned: always
  type: str
"""

import os
import stat

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vxkit.fleet.plugins.module_utils import packagediff, vxkit


def server_level(facts):
    """The Code Server's entry of a facts document; None when its
    syslevel.qrt gives no level."""
    servers = facts.get("code_servers") or [{}]
    return servers[0] if servers[0].get("component") is not None else None


def level_line(server):
    """A Code Server's level as the diff shows it; None without one."""
    if not server:
        return None
    return {"header": " ".join(str(server.get(k) or "-") for k in ("component", "version", "language", "service_level"))}


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type="path", required=True),
            source=dict(type="path", required=True),
            prefix=dict(type="path", default="/usr"),
            timeout=dict(type="int", default=3600),
        ),
        supports_check_mode=True,
    )
    p = module.params
    prefix, path, source = p["prefix"], p["path"], p["source"]
    # The log and the Code Server's level as the kit finds and reads them.
    facts, error = vxkit.kit_facts(prefix, [path])
    if facts is None:
        module.fail_json(msg=error, changed=False, status=None, result=None, cause=error, messages=[],
                         level=None, log=None)
    for warning in vxkit.facts_warnings(facts):
        module.warn(warning)
    log = facts["update_log"]
    result = dict(changed=False, status=None, result=None, cause=None, messages=[],
                  level=server_level(facts), log=log)
    # Read only for --diff: the package's files and the Code Server's of
    # the same names, before codepush runs.
    brought = packagediff.package_files(source) if module._diff else []
    names = [f["name"] for f in brought]
    found, _ = vxkit.kit_facts(prefix, [path], files=names) if names else (None, None)
    before = packagediff.product_files(vxkit.found_files(found, path), names)
    if module.check_mode:
        result["changed"] = True
        if module._diff:
            package, _ = vxkit.kit_facts(prefix, product_directory=os.path.abspath(source))
            result["diff"] = packagediff.level_diff(path, level_line(result["level"]), (package or {}).get("level"),
                                                    before, brought)
        module.exit_json(msg="would run codepush on %s" % path, **result)

    try:
        since = os.path.getsize(log)
    except OSError:
        since = 0
    bins = [os.path.join(prefix, "lib", "vxkit", "bin"), os.path.join(prefix, "bin")]
    env = vxkit.clean_environment({"PATH": os.pathsep.join(bins + [os.environ.get("PATH", "/usr/bin:/bin")])})
    codepush = os.path.join(prefix, "bin", "codepush")
    run = vxkit.run_kit([codepush, log, source, path], env, p["timeout"], cause_file=True)
    status, out, err, cause = run["status"], run["stdout"], run["stderr"], run["cause"]
    messages = []
    try:
        # Never held up by what is no regular file in the log's place.
        fd = os.open(log, os.O_RDONLY | os.O_NONBLOCK)
        with os.fdopen(fd, "rb") as stream:
            if stat.S_ISREG(os.fstat(fd).st_mode):
                stream.seek(since)
                messages = [line.strip() for line in stream.read().decode("latin-1").splitlines() if line.strip()]
    except (IOError, OSError):
        pass
    messages += [line.strip() for line in (out + err).splitlines() if line.strip()]
    after, _ = vxkit.kit_facts(prefix, [path], files=names)
    result.update(status=status, messages=messages, level=server_level(after) if after else None)
    if module._diff:
        result["diff"] = packagediff.level_diff(path, level_line(server_level(facts)), level_line(result["level"]),
                                                before, packagediff.product_files(vxkit.found_files(after, path), names))
    if status is None:
        # Stopped midway, codepush may have refreshed some of the zips.
        result.update(cause=err.splitlines()[0] if err else err, changed=run["timed_out"])
        module.fail_json(msg=result["cause"], **result)
    result["result"] = status - 256 if status > 127 else status
    if status != 0:
        result["cause"] = cause or vxkit.CODEPUSH_RESULTS.get(status) or "codepush ended with status %d" % status
        module.fail_json(msg="codepush on %s failed: %s (result %d)" % (path, result["cause"], result["result"]),
                         **result)
    result["changed"] = True
    module.exit_json(msg="the Code Server %s has been updated" % path, **result)


if __name__ == "__main__":
    main()
