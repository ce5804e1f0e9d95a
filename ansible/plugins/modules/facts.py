#!/usr/bin/python
# -*- coding: utf-8 -*-
# Reads what the kit knows of a host: its version, the product's level and
# backups, the last run's JSON record and the level of each Code Server.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: facts
short_description: Gather the kit's facts of a host (product level, backups, last run, Code Server levels)
description:
  - Reads, without changing anything, the installed kit's version, the product directory and its level from the
    first line of its C(BUNDLE.LST), the backups a restore can put back, the last record of the kit's
    C(vx2karv.jsonl), and for each Code Server directory given the level in its C(syslevel.qrt).
  - The kit answers for itself (C(vxfix --facts), see vxfix(1)), so the facts follow the kit's own rules on the
    host; each fault it names (an unknown key in C(vxkit.conf), a file that cannot be read) is a warning. A host
    without the kit (no C(bin/vxfix) below I(prefix)) fails.
  - The facts are returned as the host fact C(vxkit).
version_added: "1.0.0"
author: vxkit maintainers (!UNKNOWN)
options:
  product_directory:
    description: The product directory; not given, the kit's setting C(ProductDirectory).
    type: path
  code_servers:
    description: Code Server directories whose level to read.
    type: list
    elements: path
    default: []
extends_documentation_fragment:
  - vxkit.fleet.kit
attributes:
  check_mode:
    support: full
    description: Reads only; the same in check mode.
  diff_mode:
    support: none
    description: Reads only, so there is nothing to show.
  platform:
    support: full
    platforms: posix
    description: Linux hosts with the vxkit kit installed.
"""

EXAMPLES = r"""
- name: Read the kit's facts
  vxkit.fleet.facts:
    prefix: /opt/vxkit
    code_servers: "{{ vxkit_code_servers | default([]) }}"

- name: Show the product's level
  ansible.builtin.debug:
    msg: "{{ vxkit.level.version }} {{ vxkit.level.karv }}"
"""

RETURN = r"""
ansible_facts:
  description: The facts, under the key C(vxkit).
  returned: always
  type: complex
  contains:
    vxkit:
      description: What the kit knows of the host.
      type: dict
      contains:
        version:
          description: The kit's version (the one C(vxfix --version) prints).
          type: str
        prefix:
          description: Where the kit is installed.
          type: str
        product_directory:
          description: The product directory.
          type: str
        level:
          description: >-
            The product's level (C(header), C(component), C(version), C(language), C(karv)); null without a
            BUNDLE.LST, and null when the product is half-applied.
          type: dict
          sample: {"header": "* 5765AB 4.0.1 EN_US IP21001", "component": "5765AB", "version": "4.0.1", "language": "EN_US", "karv": "IP21001"}
        half_applied:
          description: Whether a change to the product was cut off (C(level) is then null); the next run finishes or refuses it.
          type: bool
        backups:
          description: The backups a restore can take (C(number), C(path), C(time)), oldest first; the last is the one C(restore) puts back.
          type: list
          elements: dict
        last_record:
          description: The last JSON record of the kit's vx2karv.jsonl; null when there is none.
          type: dict
        record_file:
          description: Where the JSON record is looked for.
          type: str
        update_log:
          description: The update log the kit appends to.
          type: str
        settings:
          description: Every setting in effect (C(key), C(value), C(origin)), origin being C(path:line), C(environment) or C(default).
          type: list
          elements: dict
        warnings:
          description: The kit's warnings about its settings and the faults it met reading the facts.
          type: list
          elements: str
        code_servers:
          description: >-
            One entry per Code Server path given: C(path), and from its syslevel.qrt C(component), C(version),
            C(language), C(service_level) (null fields when it has none, and C(error) says why).
          type: list
          elements: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vxkit.fleet.plugins.module_utils import vxkit


def main():
    module = AnsibleModule(
        argument_spec=dict(
            prefix=dict(type="path", default="/usr"),
            product_directory=dict(type="path"),
            code_servers=dict(type="list", elements="path", default=[]),
        ),
        supports_check_mode=True,
    )
    p = module.params
    prefix = p["prefix"]
    kit, error = vxkit.kit_facts(prefix, p["code_servers"], p["product_directory"])
    if kit is None:
        module.fail_json(msg=error)
    warnings = vxkit.facts_warnings(kit)
    for warning in warnings:
        module.warn(warning)
    facts = dict(
        version=kit.get("version"),
        prefix=prefix,
        product_directory=kit.get("product_directory"),
        level=kit.get("level"),
        half_applied=bool(kit.get("half_applied")),
        backups=kit.get("backups") or [],
        last_record=kit.get("last_record"),
        record_file=kit.get("record_file"),
        update_log=kit.get("update_log"),
        code_servers=kit.get("code_servers") or [],
        settings=kit.get("settings") or [],
        warnings=warnings,
    )
    module.exit_json(changed=False, ansible_facts=dict(vxkit=facts))


if __name__ == "__main__":
    main()
