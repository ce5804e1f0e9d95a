# -*- coding: utf-8 -*-
# What the vxkit.fleet modules know of an installed kit: its settings, the
# level in a BUNDLE.LST header or a syslevel.qrt, where its update log and
# JSON record lie, and what its exit statuses mean.  Every rule here is the
# kit's own, so that a module reads a host exactly as the kit on it does.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import shutil
import struct
import subprocess
import tempfile

BUNDLE_LIST = "BUNDLE.LST"
SYSTEM_LEVEL = "syslevel.qrt"
LOG_NAME = "vx2karv.log"
RECORD_NAME = "vx2karv.jsonl"
BACKUP_STORE = ".vxbackup"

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


def find_name(directory, name):
    """The path of name in directory, the exact name first, else the first in
    byte order that matches without regard to case (as the kit matches file
    names); None when there is none."""
    exact = os.path.join(directory, name)
    if os.path.lexists(exact):
        return exact
    try:
        entries = sorted(os.listdir(directory))
    except OSError:
        return None
    for entry in entries:
        if entry.lower() == name.lower():
            return os.path.join(directory, entry)
    return None


def settings_file(prefix):
    """The settings file the kit installed at prefix reads."""
    explicit = os.environ.get("VXKIT_CONF")
    if explicit:
        return explicit
    if os.path.normpath(prefix) == "/usr":
        return "/etc/vxkit/vxkit.conf"
    return os.path.join(prefix, "etc", "vxkit.conf")


def read_settings(path):
    """The key = value lines of a settings file, keys in lower case; the last
    line of a key wins, '#' starts a comment, values are trimmed and lose
    surrounding quotes.  A missing file gives no settings."""
    values = {}
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as stream:
            for line in stream:
                text = line.strip()
                if not text or text.startswith("#") or "=" not in text:
                    continue
                key, value = text.split("=", 1)
                value = value.strip()
                if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
                    value = value[1:-1]
                values[key.strip().lower()] = value
    except (IOError, OSError):
        pass
    return values


def setting(prefix, key, default=""):
    """A setting as the kit reads it: an environment variable of the key's
    name (even an empty one) overrides the file."""
    if key in os.environ:
        return os.environ[key]
    return read_settings(settings_file(prefix)).get(key.lower(), default)


def update_log(prefix):
    """The update log the kit at prefix appends to when run outside any
    directory holding one: the first vx2karv.log along DPATH, else the
    setting UpdateLog, else var/log/vxkit/vx2karv.log below the prefix
    (/var/log/vxkit for the prefix /usr)."""
    for directory in os.environ.get("DPATH", "").replace(";", ":").split(":"):
        if directory:
            found = find_name(directory, LOG_NAME)
            if found and os.path.isfile(found):
                return found
    configured = setting(prefix, "UpdateLog")
    if configured:
        return configured
    if os.path.normpath(prefix) == "/usr":
        return "/var/log/vxkit/" + LOG_NAME
    return os.path.join(prefix, "var", "log", "vxkit", LOG_NAME)


def record_file(prefix):
    """The JSON record beside the update log."""
    return os.path.join(os.path.dirname(update_log(prefix)), RECORD_NAME)


def record_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return None


def last_record(path, since=None):
    """The last JSON object of the record file (only among the bytes past
    since, when given); None when the file is absent or holds none."""
    try:
        with open(path, "rb") as stream:
            if since:
                stream.seek(since)
            data = stream.read()
    except (IOError, OSError):
        return None
    for line in reversed(data.decode("utf-8", "replace").splitlines()):
        line = line.strip()
        if not line:
            continue
        try:
            value = json.loads(line)
        except ValueError:
            continue
        if isinstance(value, dict):
            return value
    return None


def parse_header(line):
    """A BUNDLE.LST header: '*', one character never looked at, then
    component id, version, language and fix id (the KARV), separated by
    blanks; at most 79 characters are read.  None unless it begins with '*'."""
    line = line.rstrip("\r\n")[:79]
    if not line.startswith("*"):
        return None
    tokens = line[2:].split()
    tokens += [""] * (4 - len(tokens))
    return {
        "header": line,
        "component": tokens[0],
        "version": tokens[1],
        "language": tokens[2],
        "karv": tokens[3],
    }


def read_level(directory):
    """The level in directory's BUNDLE.LST header; None without one."""
    path = find_name(directory, BUNDLE_LIST) if os.path.isdir(directory) else None
    if not path or not os.path.isfile(path):
        return None
    try:
        with open(path, "rb") as stream:
            first = stream.readline(4096).decode("latin-1")
    except (IOError, OSError):
        return None
    return parse_header(first)


JOURNAL_NAME = ".vxjournal"


def half_applied(directory):
    """True when the product directory holds the journal of an apply or a
    restore that did not finish (or one that cannot be read): its BUNDLE.LST
    may name a level its files do not hold.  The kit's own rule
    (platform/kit/productjournal.h): a delete's journal does not count."""
    try:
        with open(os.path.join(directory, JOURNAL_NAME), "rb") as stream:
            head = stream.read(64)
    except FileNotFoundError:
        return False
    except (IOError, OSError):
        return True
    return not head.startswith(b"VXSETUP JOURNAL 1\ndelete\n")


def product_level(product):
    """The product's level; None without a BUNDLE.LST header, and None for a
    half-applied product, whose header may name a level it does not hold."""
    if half_applied(product):
        return None
    return read_level(product)


def same_level(one, other):
    """Two headers name the same level when component, version, language and
    fix id agree."""
    if not one or not other:
        return False
    keys = ("component", "version", "language", "karv")
    return all(one[k] == other[k] for k in keys)


def read_system_level(directory):
    """The level recorded in a Code Server's syslevel.qrt: the record whose
    offset is at byte 33, with its version byte (major in the high four bits,
    minor in the low four), modification and refresh levels, service level,
    component id and the language that ends its name.  None when the file is
    missing or too short; the dict says which."""
    path = find_name(directory, SYSTEM_LEVEL)
    if not path or not os.path.isfile(path):
        return None
    with open(path, "rb") as stream:
        data = stream.read()
    if len(data) < 37:
        return {"path": path, "error": "the system level file is too short"}
    (offset,) = struct.unpack_from("<I", data, 33)
    record = data[offset:offset + 113]
    if len(record) < 113:
        return {"path": path, "error": "the system level file is too short"}

    def text(raw):
        return raw.split(b"\0", 1)[0].decode("latin-1")

    version_byte, modification, refresh = record[3], record[4], record[112]
    major, low = version_byte >> 4, version_byte & 0x0F
    minor = (low << 4) | modification if modification else low
    name = record[23:102].replace(b"\0", b" ").decode("latin-1")
    language = "" if name.endswith(" ") else name.rsplit(" ", 1)[-1]
    return {
        "path": path,
        "component": text(record[103:112]),
        "version": "%d.%d.%d" % (major, minor, refresh),
        "version_byte": version_byte,
        "modification": modification,
        "refresh": refresh,
        "language": language,
        "service_level": record[15:23].decode("latin-1").rstrip("\0"),
        "name": " ".join(name.split()),
    }


def list_backups(product):
    """The backups of the product that a restore can take, oldest first (the
    last is the one a restore puts back)."""
    store = os.path.join(product, BACKUP_STORE)
    try:
        names = os.listdir(store)
    except OSError:
        return []
    numbers = sorted(int(n) for n in names if n.isdigit() and not n.startswith("0") and len(n) <= 9)
    backups = []
    for number in numbers:
        path = os.path.join(store, str(number))
        backups.append({"number": number, "path": path, "time": _iso_time(path)})
    return backups


def _iso_time(path):
    import datetime

    try:
        stamp = os.stat(path).st_mtime
    except OSError:
        return None
    return datetime.datetime.fromtimestamp(stamp).astimezone().isoformat(timespec="seconds")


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


def kit_version(prefix):
    """What vxfix --version prints, or None when this kit cannot say."""
    vxfix = os.path.join(prefix, "bin", "vxfix")
    status, out, _, _ = run_program([vxfix, "--version"], clean_environment(), 10)
    words = out.split()
    if status == 0 and words:
        return words[-1]
    return None


def is_archive(path):
    """True for a tar archive (compressed or not) of an update package."""
    import tarfile

    return os.path.isfile(path) and tarfile.is_tarfile(path)


def archive_level(path):
    """The level in the BUNDLE.LST at the top of a tar archive, read without
    unpacking it; None without one."""
    import tarfile

    with tarfile.open(path) as archive:
        for member in archive.getmembers():
            name = os.path.normpath(member.name)
            if member.isfile() and name.lower() == BUNDLE_LIST.lower():
                return parse_header(archive.extractfile(member).readline(4096).decode("latin-1"))
    return None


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
