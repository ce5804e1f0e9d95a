# -*- coding: utf-8 -*-
# Options every vxkit.fleet module shares.

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    # Where the kit is installed.
    DOCUMENTATION = r"""
options:
  prefix:
    description: Where the kit is installed (its C(bin/), C(etc/vxkit.conf)); for C(/usr) the settings are C(/etc/vxkit/vxkit.conf).
    type: path
    default: /usr
"""

    # Modules that run one of the kit's programs.
    RUN = r"""
options:
  timeout:
    description: Seconds the run may take before it counts as failed.
    type: int
    default: 3600
"""
