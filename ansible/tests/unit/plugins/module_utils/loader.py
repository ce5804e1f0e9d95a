# -*- coding: utf-8 -*-
# The collection's module_utils loaded from their files, so that the tests
# need no installed collection.

from __future__ import absolute_import, division, print_function

import importlib.util
import os

__metaclass__ = type

PLUGINS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "plugins")


def load_module_utils(name):
    """plugins/module_utils/NAME.py as a module of its own."""
    spec = importlib.util.spec_from_file_location("vxkit_" + name, os.path.join(PLUGINS, "module_utils", name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
