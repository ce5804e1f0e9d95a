/*
 * Looks for a usable display by connecting to its socket and closing the connection at once;
 * nothing is sent. DisplayAvailable reads the environment, then tries the platform name, Wayland
 * and X in that order and returns at the first success. A failed attempt leaves its fault text
 * behind, and the texts are joined only when every attempt has failed. The connects are blocking,
 * so an X host that is slow to answer delays the result.
 */
#include "platform/kit/display.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

// An unset variable and an empty one both come back as an empty string, so callers need only one
// test.
static std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

static bool ConnectUnix(const std::string& path, bool abstract) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  size_t offset = abstract ? 1 : 0;
  // The strict comparison leaves at least one zero byte after a path in the zeroed sun_path.
  if (path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // An abstract name begins with a NUL byte and is delimited by this length alone, so counting
  // trailing zero bytes would name a different socket.
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  close(fd);
  return connected;
}

static bool ConnectTcp(const std::string& host, int port) {
  addrinfo hints = {};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool connected = false;
  // Stops at the first address that accepts, so a host with several addresses needs only one that
  // answers.
  for (addrinfo* a = found; a != nullptr && !connected; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    connected = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    close(fd);
  }
  freeaddrinfo(found);
  return connected;
}

// DISPLAY is [host]:number[.screen]; an empty host or "unix" is this
// machine's socket (abstract or in /tmp/.X11-unix), a path (launchd style)
// is the socket itself.
static bool XDisplayAnswers(const std::string& display) {
  if (!display.empty() && display[0] == '/')
    return ConnectUnix(display.substr(0, display.rfind(':')), false);
  size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = display.substr(0, colon);
  // atoi stops at the dot, so "host:1.0" gives display 1 and, below, port 6001.
  int number = std::atoi(display.c_str() + colon + 1);
  if (host.empty() || host == "unix") {
    std::string socketName = "/tmp/.X11-unix/X" + std::to_string(number);
    return ConnectUnix(socketName, true) || ConnectUnix(socketName, false);
  }
  return ConnectTcp(host, 6000 + number);
}

bool DisplayAvailable(std::string* why) {
  std::string platform = Variable("QT_QPA_PLATFORM");
  // Options after a colon are cut off: "minimal:enable_fonts" is compared as "minimal".
  std::string name = platform.substr(0, platform.find(':'));
  static const char* const kNoServer[] = {"offscreen", "minimal", "vnc",
                                          "linuxfb",   "eglfs",   "minimalegl"};
  for (const char* known : kNoServer)
    if (name == known) return true;

  // A relative Wayland display is a socket in XDG_RUNTIME_DIR, which must
  // be set for it to be found.
  std::string wayland = Variable("WAYLAND_DISPLAY");
  std::string waylandFault;
  // With xcb chosen a Wayland socket would not help, so only X is tried.
  if (!wayland.empty() && name != "xcb") {
    std::string runtime = Variable("XDG_RUNTIME_DIR");
    if (wayland[0] != '/' && runtime.empty()) {
      waylandFault = "cannot find the Wayland display " + wayland + ": XDG_RUNTIME_DIR is not set";
    } else {
      if (ConnectUnix(wayland[0] == '/' ? wayland : runtime + "/" + wayland, false)) return true;
      waylandFault = "cannot connect to the Wayland display " + wayland;
    }
  }
  std::string display = Variable("DISPLAY");
  std::string xFault;
  if (display.empty()) {
    xFault = wayland.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY is set" : "";
  } else {
    if (XDisplayAnswers(display)) return true;
    xFault = "cannot connect to the X display " + display;
  }
  if (why != nullptr) {
    *why = waylandFault;
    if (!waylandFault.empty() && !xFault.empty()) *why += "; ";
    *why += xFault;
  }
  return false;
}
