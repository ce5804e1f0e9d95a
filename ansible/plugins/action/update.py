# -*- coding: utf-8 -*-
# The controller's half of vxkit.fleet.update: with src, the archive on the
# controller goes to the host in the same task, so that a rollout costs
# each host one transfer and one module run.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os

from ansible.errors import AnsibleActionFail
from ansible.plugins.action import ActionBase


class ActionModule(ActionBase):
    TRANSFERS_FILES = True

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        args = self._task.args.copy()
        try:
            src = args.get("src")
            if src:
                local = self._find_needle("files", src)
                if not os.path.isfile(local):
                    raise AnsibleActionFail("src %s is not a file on the controller" % src)
                remote = self._connection._shell.join_path(self._connection._shell.tmpdir, os.path.basename(local))
                self._transfer_file(local, remote)
                # The archive is only read: without become the file needs no
                # mode change, which saves the host a command per task.
                self._fixup_perms2((self._connection._shell.tmpdir, remote), execute=False)
                args["src"] = remote
            result.update(self._execute_module(module_name="vxkit.fleet.update", module_args=args, task_vars=task_vars))
        except AnsibleActionFail as error:
            result.update(failed=True, msg=str(error))
        finally:
            self._remove_tmp_path(self._connection._shell.tmpdir)
        return result
