// Whether a window can be opened at all, asked before the window system is
// started, so that a program without a display says so in one line instead
// of being aborted by the window system.
#pragma once

#include <string>

// True when QT_QPA_PLATFORM names a platform that needs no display server
// (offscreen, minimal, vnc, linuxfb, eglfs...), or when a Wayland socket or
// the X display named in DISPLAY accepts a connection.  Otherwise false,
// with the reason in *why, naming every way that was tried ("neither
// DISPLAY nor WAYLAND_DISPLAY is set", "cannot find the Wayland display
// wayland-0: XDG_RUNTIME_DIR is not set", "cannot connect to the X display
// :5").
bool DisplayAvailable(std::string* why);
