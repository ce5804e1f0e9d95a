/*
 * Runs DisplayAvailable against a table of environments and compares both the answer and the exact
 * reason. One listening socket in a temporary directory plays the Wayland display wayland-7, and
 * XDG_RUNTIME_DIR points there during the table. A last check outside the table leaves that
 * variable unset.
 */
#include "platform/kit/display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "gtest/gtest.h"
#include "testing/testsupport.h"

using namespace testing_support;

namespace {

const std::optional<std::string> kUnset;

// A listening Unix socket standing in for a display server.
struct FakeServer {
  int fd = -1;
  explicit FakeServer(const std::string& path) {
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes a connect from the listen queue, so the probe succeeds although nothing
    // here calls accept.
    EXPECT_EQ(listen(fd, 4), 0);
  }
  ~FakeServer() { close(fd); }
};

TEST(DisplayAvailable, EachWayToHaveOrLackADisplay) {
  TempDir dir;
  FakeServer wayland(dir / "wayland-7");
  // Nothing listens at wayland-9, so its connect fails. The rows with display 193 also need a
  // machine where no X server answers, either on the local X193 sockets or on TCP port 6193 (6000
  // + 193).
  struct Case {
    std::optional<std::string> platform, wayland, display;
    bool available;
    std::string why;
  } cases[] = {
      {"offscreen", kUnset, kUnset, true, ""},
      {"minimal:enable_fonts", kUnset, kUnset, true, ""},
      {kUnset, kUnset, kUnset, false, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {std::string(""), kUnset, std::string(""), false,
       "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {kUnset, "wayland-7", kUnset, true, ""},
      {kUnset, "wayland-9", kUnset, false, "cannot connect to the Wayland display wayland-9"},
      {kUnset, "wayland-9", ":193", false,
       "cannot connect to the Wayland display wayland-9; cannot connect to the X display :193"},
      {"xcb", kUnset, ":193", false, "cannot connect to the X display :193"},
      {kUnset, kUnset, "127.0.0.1:193", false, "cannot connect to the X display 127.0.0.1:193"},
  };
  for (const Case& c : cases) {
    ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    ScopedEnv waylandDisplay("WAYLAND_DISPLAY", c.wayland);
    ScopedEnv display("DISPLAY", c.display);
    // The reason is compared only on refusal, since a successful call leaves this string as it
    // was.
    std::string why = "untouched";
    EXPECT_EQ(DisplayAvailable(&why), c.available) << c.why;
    if (!c.available) {
      EXPECT_EQ(why, c.why);
    }
  }
  // Without XDG_RUNTIME_DIR a Wayland display's socket cannot be found,
  // and the refusal says so instead of blaming the display.
  ScopedEnv platform("QT_QPA_PLATFORM", kUnset);
  ScopedEnv runtime("XDG_RUNTIME_DIR", kUnset);
  // The same name succeeded in the table, so only the missing runtime directory can cause this
  // refusal.
  ScopedEnv waylandDisplay("WAYLAND_DISPLAY", "wayland-7");
  ScopedEnv display("DISPLAY", kUnset);
  std::string why;
  EXPECT_FALSE(DisplayAvailable(&why));
  EXPECT_EQ(why, "cannot find the Wayland display wayland-7: XDG_RUNTIME_DIR is not set");
}

}  // namespace
