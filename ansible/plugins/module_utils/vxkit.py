# -*- coding: utf-8 -*-
# How the vxkit.fleet modules run the kit's programs on a host and what
# their exit statuses mean.  What the kit knows of the host (its settings,
# the product's level, backups and last record, a Code Server's level) is
# asked of the kit itself with vxfix --facts: no module reads the kit's
# files, so a module sees a host exactly as the kit on it does.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import shutil
import subprocess
import tempfile

# Results of the product's setup program that vxfix passes on, and the kit's
# own refusals (their exit statuses are fixed and shared by no other result).
SETUP_RESULTS = {
    8: "the setup program refused the request",
    12: "there is no backup",
    16: "the product could not be changed",
    20: "the product directory is in use by another setup run",
    24: "a symbolic link inside the product directory would have been followed",
}
KIT_REFUSALS = {
    22: "vxfix refused the command line",
    65: "REMOTE_INSTALL_STATE is 8",
    66: "another run holds the termination queue",
    67: "no display can be opened",
    68: "the response file VXFIX.RSP could not be created",
    69: "an internal failure of the kit",
}
CODEPUSH_RESULTS = {
    246: "the Code Server directory is in use by another codepush",
    247: "a zip tool failed on a zip",
    248: "a system call of the zip refresh failed",
    249: "the zip tools pkzip2 and pkunzip2 are not found",
    250: "the package does not fit the Code Server's version",
    251: "the package does not fit the Code Server's language",
    252: "the package does not fit the Code Server's component id",
    253: "the Code Server directory lacks b01.zip or syslevel.qrt",
    254: "the package is invalid",
    255: "the arguments are invalid",
}


# Seconds vxfix --facts may take: it reads a few small files, so a run
# that takes longer is held up by something (a hung network mount).
FACTS_TIMEOUT = 120


def parse_facts(status, stdout, stderr):
    """(facts, error) from a run of vxfix --facts: the document it printed
    when it ended with 0 (every fact read) or 1 (some fault, named in the
    document's faults and settings_warnings); else (None, why)."""
    if status in (0, 1):
        try:
            facts = json.loads(stdout)
        except ValueError:
            facts = None
        if isinstance(facts, dict):
            return facts, None
    if status is None:
        return None, stderr.strip() or "vxfix --facts could not be run"
    why = cause_line(stderr, "vxfix") or "no facts on its standard output"
    return None, "vxfix --facts ended with status %d: %s" % (status, why)


def kit_facts(prefix, code_servers=(), product_directory=None, files=()):
    """What the kit at prefix knows of this host (vxfix --facts, see
    vxfix(1)), with product_directory, when given, in place of the setting
    ProductDirectory, the level of each Code Server directory given, and
    where the kit finds each of the file names given in the product and in
    each Code Server: (facts, error), facts None when the kit could not say."""
    vxfix = os.path.join(prefix, "bin", "vxfix")
    if not (os.path.isfile(vxfix) and os.access(vxfix, os.X_OK)):
        return None, "the kit is not installed in %s (no bin/vxfix)" % prefix
    extra = {"ProductDirectory": product_directory} if product_directory else None
    argv = [vxfix, "--facts"] + ["--file=" + name for name in files] + list(code_servers)
    run = run_kit(argv, clean_environment(extra), FACTS_TIMEOUT)
    return parse_facts(run["status"], run["stdout"], run["stderr"])


def found_files(facts, code_server=None):
    """Where the kit found each file name asked for: in the product, or in
    the Code Server of that path; {name: path or None}, {} when not known."""
    if not facts:
        return {}
    if code_server is None:
        return facts.get("product_files") or {}
    for entry in facts.get("code_servers") or []:
        if entry.get("path") == code_server:
            return entry.get("files") or {}
    return {}


def facts_warnings(facts):
    """The warnings of a facts document: each settings warning and fault."""
    return list(facts.get("settings_warnings") or []) + list(facts.get("faults") or [])


def new_record(before, after):
    """The JSON record a run appended: the last record after it, when the
    record file changed size from before's facts to after's (it grew, or it
    was rotated and written again); else None."""
    if not after or after.get("record_size") is None:
        return None
    if before and before.get("record_file") == after.get("record_file") and \
            before.get("record_size") == after["record_size"]:
        return None
    return after.get("last_record")


def same_level(one, other):
    """Two headers name the same level when component, version, language and
    fix id agree."""
    if not one or not other:
        return False
    keys = ("component", "version", "language", "karv")
    return all(one[k] == other[k] for k in keys)


def clean_environment(extra=None):
    """The environment of a windowless kit program: no display (so nothing
    can ever open a window) and REMOTE_INSTALL_STATE unset."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "REMOTE_INSTALL_STATE"):
        env.pop(name, None)
    if extra:
        env.update(extra)
    return env


# Seconds a kit program is given to end after SIGTERM on a timeout, before
# every process of its session is killed: more than vxfix gives its setup
# program (10 s), so that vxfix still writes its record.
END_GRACE = 20


def _session_members(session):
    """The processes whose session id is session."""
    members = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as stream:
                stat = stream.read().decode("latin-1")
        except (IOError, OSError):
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if len(fields) > 3 and fields[0] != "Z" and int(fields[3]) == session:
            members.append(int(name))
    return members


def _end_session(child):
    """Ends a program started in a session of its own, and everything it
    started: SIGTERM to its process group (vxfix passes it on to the setup
    program and records the outcome), then, once the program has ended or
    END_GRACE has passed, SIGKILL to every process left in the session, which
    are waited for."""
    import signal
    import time

    try:
        os.killpg(child.pid, signal.SIGTERM)
    except OSError:
        pass
    try:
        child.wait(timeout=END_GRACE)
    except subprocess.TimeoutExpired:
        pass
    deadline = time.monotonic() + END_GRACE
    while True:
        members = _session_members(child.pid)
        if child.poll() is None:
            members.append(child.pid)
        if not members or time.monotonic() > deadline:
            break
        for pid in members:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        time.sleep(0.05)
    child.wait()


def run_kit(argv, env, timeout, cause_file=False):
    """Runs argv in a directory of its own (vxfix writes VXFIX.RSP into its
    current directory), in a session and process group of its own, with no
    standard input.  A dict: status (None when it did not end or could not
    start), stdout, stderr, cause (with cause_file the child gets
    VXKIT_CAUSE_FILE, a file made new for it, and cause is the line it wrote
    there), started, and timed_out: the program did not end within timeout
    seconds and was ended with everything it started (_end_session), so that
    nothing of it runs on once this returns."""
    work = tempfile.mkdtemp(prefix="vxkit-fleet-")
    env = dict(env)
    run = dict(status=None, stdout="", stderr="", cause=None, started=False, timed_out=False)
    cause_path = None
    if cause_file:
        cause_path = os.path.join(work, "cause")
        os.close(os.open(cause_path, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o600))
        env["VXKIT_CAUSE_FILE"] = cause_path
    try:
        try:
            child = subprocess.Popen(argv, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        except OSError as error:
            run["stderr"] = "cannot run %s: %s" % (argv[0], error.strerror)
            return run
        run["started"] = True
        try:
            out, err = child.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            run["timed_out"] = True
            _end_session(child)
            out, err = child.communicate()
        run["stdout"] = out.decode("utf-8", "replace")
        run["stderr"] = err.decode("utf-8", "replace")
        if run["timed_out"]:
            run["stderr"] = ("%s did not end within %d seconds and was stopped, with everything it started\n"
                             % (argv[0], timeout)) + run["stderr"]
        else:
            status = child.returncode
            run["status"] = 128 - status if status < 0 else status
        if cause_path:
            with open(cause_path, "rb") as stream:
                run["cause"] = stream.read(4096).decode("utf-8", "replace").strip() or None
        return run
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_program(argv, env, timeout, cause_file=False):
    """run_kit's (status, stdout, stderr, cause)."""
    run = run_kit(argv, env, timeout, cause_file)
    return run["status"], run["stdout"], run["stderr"], run["cause"]


def cause_line(stderr, program):
    """The last line a program wrote on standard error, without its own
    name in front."""
    lines = [line.strip() for line in stderr.splitlines() if line.strip()]
    if not lines:
        return None
    line = lines[-1]
    for name in (program, "vxfix", "vxsetup", "codepush"):
        if line.startswith(name + ": "):
            return line[len(name) + 2:]
    return line


def is_archive(path):
    """True for a tar archive (compressed or not) of an update package."""
    import tarfile

    return os.path.isfile(path) and tarfile.is_tarfile(path)


def _private_directory(path, writable_by_group=False):
    """Why path is no directory of the running user's that nobody else may
    write to (a link, another kind of file, another owner, a mode that lets
    others write); None when it is one.  Staging in anything else would let
    another user swap the unpacked package before it is applied."""
    import stat

    info = os.lstat(path)
    if stat.S_ISLNK(info.st_mode):
        return "it is a symbolic link"
    if not stat.S_ISDIR(info.st_mode):
        return "it is not a directory"
    if info.st_uid != os.geteuid():
        return "it belongs to uid %d, not to this user" % info.st_uid
    if info.st_mode & (0o002 if writable_by_group else 0o022):
        return "other users may write to it (mode %04o)" % (info.st_mode & 0o7777)
    return None


def unpack_archive(path, target=None):
    """Unpacks a tar archive of an update package into target, by default
    the directory of its name without the archive's extension beside it,
    replacing what was there; (directory, None), or (None, reason).  Only plain files and
    directories inside the archive's top are taken: a member that is a link
    or a device, or whose name leaves the top, refuses the archive.  The
    package is unpacked into a new private directory (mkdtemp) beside target
    and renamed into place, and only where target's directory is the running
    user's and nobody else may write to it, and target, when it is there, is
    a directory of the running user's: anything else there is refused."""
    import tarfile

    if target is None:
        base = os.path.basename(path)
        for suffix in (".tar.gz", ".tgz", ".tar.xz", ".tar.bz2", ".tar"):
            if base.endswith(suffix):
                base = base[: -len(suffix)]
                break
        else:
            base += ".d"
        target = os.path.join(os.path.dirname(os.path.abspath(path)), base)
    target = os.path.abspath(target)
    base = os.path.basename(target)
    parent = os.path.dirname(target)
    if not os.path.lexists(parent):
        os.makedirs(parent, 0o700)
    fault = _private_directory(parent)
    if fault:
        return None, "cannot stage %s in %s: %s; name a directory of your own that nobody else may write to" % (
            path, parent, fault)
    if os.path.lexists(target):
        fault = _private_directory(target, writable_by_group=True)
        if fault:
            return None, "cannot stage %s at %s: %s" % (path, target, fault)
    work = tempfile.mkdtemp(prefix="." + base + ".", dir=parent)
    try:
        with tarfile.open(path) as archive:
            members = archive.getmembers()
            for member in members:
                name = os.path.normpath(member.name)
                if name.startswith("/") or name == ".." or name.startswith("../") or not (member.isfile() or member.isdir()):
                    return None, "%s holds %s, which is not a plain file inside the archive" % (path, member.name)
            for member in members:
                archive.extract(member, work, set_attrs=False)
        if os.path.isdir(target):
            shutil.rmtree(target)
        os.rename(work, target)
        work = None
        return target, None
    except (tarfile.TarError, OSError) as error:
        return None, "cannot unpack %s: %s" % (path, error)
    finally:
        if work:
            shutil.rmtree(work, ignore_errors=True)
