#!/usr/bin/python3
"""The kit's dialogs as assistive technology sees them, through AT-SPI.

Starts a private X server (Xvfb), a private D-Bus session and the
accessibility bus, serves the bundled example repository with the test FTP
server, then runs the built vxfix and vxpdsend and reads their windows with
pyatspi, as a screen reader would: every window's role, every radio
button's role, and every entry field's, list's and combo box's name, key
binding and labelled-by relation.  Exits 77 (skipped) without Xvfb,
dbus-daemon, the accessibility bus or pyatspi.

Usage: atspi_test.py BUILD_DIR SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

BUILD, SOURCE = sys.argv[1], sys.argv[2]
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
DEADLINE = 30.0  # seconds a wait may last on a loaded machine


def need(path):
    if not (shutil.which(path) or os.path.exists(path)):
        print("skipped: %s is not installed" % path)
        sys.exit(77)


for tool in ("Xvfb", "dbus-daemon", LAUNCHER):
    need(tool)

failures = []
passes = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    (passes if condition else failures).append(what)


def read_fd_line(proc, fd):
    data = b""
    while not data.endswith(b"\n"):
        chunk = os.read(fd, 256)
        if not chunk:
            break
        data += chunk
    return data.decode().strip()


work = tempfile.mkdtemp(prefix="vxkit-atspi-")
children = []


def start(argv, **kwargs):
    proc = subprocess.Popen(argv, **kwargs)
    children.append(proc)
    return proc


def cleanup():
    for proc in reversed(children):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
    shutil.rmtree(work, ignore_errors=True)


try:
    # X server on a free display, named back through a pipe.
    rfd, wfd = os.pipe()
    start(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x1024x24",
           "-nolisten", "tcp"], pass_fds=(wfd,),
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(wfd)
    display = read_fd_line(None, rfd)
    os.close(rfd)
    os.environ["DISPLAY"] = ":" + display

    # A session bus of the test's own, and the accessibility bus on it.
    rfd, wfd = os.pipe()
    start(["dbus-daemon", "--session", "--nofork", "--print-address=%d" % wfd],
          pass_fds=(wfd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(wfd)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = read_fd_line(None, rfd)
    os.close(rfd)
    os.environ["XDG_RUNTIME_DIR"] = work
    os.chmod(work, 0o700)
    start([LAUNCHER, "--launch-immediately"],
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    try:
        import pyatspi  # the session bus is known only now
    except ImportError:
        print("skipped: pyatspi is not installed")
        sys.exit(77)

    # The example repository on the test FTP server.
    root = os.path.join(work, "server")
    shutil.copytree(os.path.join(SOURCE, "examples", "repository"), root)
    server = start(["/usr/bin/python3", os.path.join(SOURCE, "testing", "ftpserver.py"),
                    "--root", root], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = server.stdout.readline().decode().split()[1]

    env = dict(os.environ,
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               QT_QPA_PLATFORM="xcb",
               UpdateRepositoryHost="127.0.0.1:" + port,
               AllowUnsignedUpdates="yes")
    env.pop("UpdateTrustRoot", None)
    cwd = os.path.join(work, "cwd")
    os.mkdir(cwd)

    from gi.repository import GLib
    context = GLib.MainContext.default()
    announced = []

    def on_name_changed(event):
        if event.source is not None and event.source.getRoleName() == "label":
            announced.append(event.source.name)

    pyatspi.Registry.registerEventListener(on_name_changed,
                                           "object:property-change:accessible-name")

    def wait_for(condition, what):
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            while context.pending():
                context.iteration(False)
            found = condition()
            if found:
                return found
            time.sleep(0.05)
        check(False, "waited in vain for " + what)
        return None

    def frames():
        desktop = pyatspi.Registry.getDesktop(0)
        found = []
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None:
                continue
            for j in range(app.childCount):
                child = app.getChildAtIndex(j)
                if child is not None:
                    found.append(child)
        return found

    def window(title):
        for frame in frames():
            if frame.name == title:
                return frame
        return None

    def controls(frame):
        return [frame.getChildAtIndex(i) for i in range(frame.childCount)]

    def named(frame, name, role=None):
        for control in controls(frame):
            if control.name == name and (role is None or control.getRoleName() == role):
                return control
        return None

    def key_binding(control):
        try:
            action = control.queryAction()
        except NotImplementedError:
            return ""
        for i in range(action.nActions):
            if action.getKeyBinding(i):
                return action.getKeyBinding(i)
        return ""

    def labelled_by(control):
        for relation in control.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                return [relation.getTarget(i).name for i in range(relation.getNTargets())]
        return []

    def act(control, action_name):
        action = control.queryAction()
        for i in range(action.nActions):
            if action.getName(i) == action_name:
                action.doAction(i)
                return
        check(False, "%r has no action %s" % (control.name, action_name))

    def expect_dialog(frame, title):
        role = frame.getRoleName()
        check(role == "dialog", "%s: role %r is dialog" % (title, role))
        check(frame.getState().contains(pyatspi.STATE_MODAL), "%s: modal" % title)

    def expect_labelled(frame, role, name, key):
        control = named(frame, name, role)
        check(control is not None, "%s: a %s named %r (there are %r)" % (
            frame.name, role, name, [(c.getRoleName(), c.name) for c in controls(frame)]))
        if control is None:
            return
        check(key_binding(control) == key,
              "%s: %r key binding %r is %r" % (frame.name, name, key_binding(control), key))
        check(name in labelled_by(control), "%s: %r is labelled by %r" % (frame.name, name, name))

    def expect_radios(frame, names):
        radios = [c.name for c in controls(frame) if c.getRoleName() == "radio button"]
        checks = [c.name for c in controls(frame) if c.getRoleName() == "check box"]
        check(radios == names, "%s: radio buttons %r are %r" % (frame.name, radios, names))
        check(not set(names) & set(checks), "%s: no radio button is a check box" % frame.name)

    # The Software Update dialog, then the Internet dialog from it.
    vxfix = start([os.path.join(BUILD, "bin", "vxfix")], env=env, cwd=cwd)
    update = wait_for(lambda: window("Software Update"), "the Software Update dialog")
    if update is not None:
        expect_dialog(update, "Software Update")
        expect_radios(update, ["Apply to Code Server", "Apply to Workstation", "Restore backup",
                               "Delete backup", "Local", "Internet"])
        expect_labelled(update, "text", "Software update location", "Alt+S")
        expect_labelled(update, "text", "Code Server location", "Alt+C")
        act(named(update, "Internet", "radio button"), "Toggle")
        find = named(update, "Find...", "push button")
        wait_for(lambda: find.getState().contains(pyatspi.STATE_ENABLED), "Find... enabled")
        act(find, "Press")
        internet = wait_for(lambda: window("Available Internet Software Updates"),
                            "the Internet dialog")
        if internet is not None:
            expect_dialog(internet, "Available Internet Software Updates")
            # The status line tells when the updates have come.
            wait_for(lambda: "Select an update to apply" in announced,
                     "the status line's news")
            check("Select an update to apply" in announced,
                  "Available Internet Software Updates: the status line is announced")
            expect_radios(internet, [])
            expect_labelled(internet, "combo box", "Software update repository", "Alt+S")
            expect_labelled(internet, "list", "Software updates", "Alt+U")
            updates = named(internet, "Software updates", "list")
            if updates is not None:
                wait_for(lambda: updates.childCount > 0, "the list's update")
            items = ([updates.getChildAtIndex(i) for i in range(updates.childCount)]
                     if updates else [])
            check([i.getRoleName() for i in items] == ["list item"] and
                  items[0].name.startswith("vx401"),
                  "Available Internet Software Updates: the list tells its update as an item")
            expect_labelled(internet, "text", "Local working directory", "Alt+L")
    vxfix.terminate()
    vxfix.wait(timeout=DEADLINE)
    wait_for(lambda: window("Software Update") is None, "the dialog gone")

    vxpdsend = start([os.path.join(BUILD, "bin", "vxpdsend")], env=env, cwd=cwd)
    send = wait_for(lambda: window("Send Problem Determination Info"), "the vxpdsend dialog")
    if send is not None:
        expect_dialog(send, "Send Problem Determination Info")
        expect_radios(send, [])
        expect_labelled(send, "text", "PD source file", "Alt+P")
    vxpdsend.terminate()
    vxpdsend.wait(timeout=DEADLINE)
finally:
    cleanup()

print("%d passed, %d failed" % (len(passes), len(failures)))
sys.exit(1 if failures else 0)
