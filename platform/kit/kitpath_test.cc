// Kit directories: found from the running executable.
#include "platform/kit/kitpath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KitPath, PrefixIsTheParentOfTheExecutablesDirectory) {
  std::string exe = ExecutablePath();
  std::string prefix = exe.substr(0, exe.rfind('/'));
  prefix = prefix.substr(0, prefix.rfind('/'));
  EXPECT_EQ(KitPath(KIT_LIBDIR), prefix + "/lib/vxkit");
  EXPECT_EQ(KitPath(KIT_HELPDIR), prefix + "/share/vxkit/help");
  EXPECT_EQ(KitPath(KIT_LOGDIR), prefix + "/var/log/vxkit");
}

}  // namespace
