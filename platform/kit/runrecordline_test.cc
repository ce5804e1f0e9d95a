// The layout every JSON run record shares: the same opening members, the
// program's own in its order, refusal and latin1 last and only when there
// is something to say, and a line that parses whatever bytes a text held.
#include "platform/kit/runrecordline.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/kit/identity.h"

namespace {

TEST(RunRecordLine, OpensAndClosesEveryRecordAlike) {
  UpdateRefusal rolledBack;
  rolledBack.kind = REFUSAL_ROLLBACK;
  rolledBack.role = "snapshot";
  rolledBack.detail = "version 2 is older than the trusted version 3";
  rolledBack.version = 2;
  rolledBack.trusted = 3;
  // A detail that names a header field of bytes that are not UTF-8.
  UpdateRefusal product = ProductRefusal("the update is for language D\xC4, this product's is EN");
  struct Case {
    const char* program;  // null: the record names none
    std::string directory;
    UpdateRefusal refusal;
    std::vector<std::string> members;  // after the opening ones
    std::vector<std::string> latin1;
  } cases[] = {
      {"vxfetch", "/var/tmp/vx402", rolledBack, {"directory", "refusal"}, {}},
      {"vxfetch",
       "/var/tmp/\xE9t\xE9",
       product,
       {"directory", "refusal", "latin1"},
       {"directory", "refusal.detail"}},
      {nullptr, "", UpdateRefusal(), {"directory"}, {}},
  };
  for (const Case& c : cases) {
    RunRecordLine record;
    record.Begin("2026-12-25T20:00:00+00:00", "fetch", c.program);
    record.TextOrNull("directory", c.directory);
    std::string line = record.End(c.refusal);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(line, nullptr, false);
    ASSERT_TRUE(json.is_object()) << line;
    std::vector<std::string> members;
    for (const auto& [name, value] : json.items()) members.push_back(name);
    std::vector<std::string> expected = {"time", "host", "user", "kit_version", "action"};
    if (c.program != nullptr) expected.push_back("program");
    expected.insert(expected.end(), c.members.begin(), c.members.end());
    EXPECT_EQ(members, expected) << line;
    EXPECT_EQ(json["time"], "2026-12-25T20:00:00+00:00");
    EXPECT_EQ(json["host"], HostName());
    EXPECT_EQ(json["kit_version"], VXKIT_VERSION);
    EXPECT_EQ(json["action"], "fetch");
    if (c.program != nullptr) {
      EXPECT_EQ(json["program"], c.program);
    }
    if (c.directory.empty()) {
      EXPECT_TRUE(json["directory"].is_null()) << line;
    }
    if (!c.refusal.kind.empty()) {
      EXPECT_EQ(json["refusal"], nlohmann::ordered_json::parse(RefusalJson(c.refusal)));
    }
    if (!c.latin1.empty()) {
      EXPECT_EQ(json["latin1"], nlohmann::ordered_json(c.latin1)) << line;
    }
  }
}

}  // namespace
