// The shipped settings file and the settings' manual page name every key
// the kit reads, so that an administrator finds each one in both.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kit/settings.h"

namespace {

std::string SourceFile(const std::string& relative) {
  std::ifstream in(std::string(VXKIT_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ShippedSettings, TheFileAndTheManualPageNameEveryKey) {
  std::string conf = SourceFile("etc/vxkit.conf");
  std::string page = SourceFile("packaging/man/vxkit.conf.5");
  ASSERT_FALSE(conf.empty());
  ASSERT_FALSE(page.empty());
  std::vector<KitSettingInEffect> settings = KitSettingsInEffect();
  ASSERT_GT(settings.size(), 10u);
  for (const KitSettingInEffect& setting : settings) {
    // A line "Key = default", or "# Key = ..." where the default depends on
    // the prefix or is none.
    EXPECT_TRUE(std::regex_search(conf, std::regex("(^|\n)(# )?" + setting.key + " =")))
        << "etc/vxkit.conf lacks " << setting.key;
    EXPECT_NE(page.find("\n.B " + setting.key + "\n"), std::string::npos)
        << "vxkit.conf(5) lacks " << setting.key;
  }
}

}  // namespace
