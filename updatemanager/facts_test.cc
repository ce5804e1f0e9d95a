// vxfix --facts end to end: the real binary in a test install, one JSON
// document on standard output whatever the host holds, each fault named in
// it and on standard error, and never a hang on a FIFO.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/codeserverfixture.h"
#include "testing/testsupport.h"

using namespace testing_support;
using codeserver_fixture::NameWithLanguage;
using codeserver_fixture::SysLevel;
using codeserver_fixture::SysLevelBytes;
using nlohmann::json;

namespace {

// <root>/bin/vxfix, with its settings file at <root>/etc/vxkit.conf.
struct FactsInstall {
  TempDir root;
  std::string bin = root / "bin";
  std::string work = root / "work";
  std::string conf = root / "etc/vxkit.conf";
  std::string product = root / "product";
  std::string records = root / "var/log/vxkit/vx2karv.jsonl";

  FactsInstall() {
    MakeDirs(bin);
    MakeDirs(work);
    MakeDirs(root / "etc");
    std::filesystem::copy_file(BuildPath("bin/vxfix"), bin + "/vxfix");
    chmod((bin + "/vxfix").c_str(), 0755);
  }

  // vxfix with args in the working directory, its document parsed (a
  // discarded value when standard output holds no JSON).
  RunResult Facts(const std::vector<std::string>& args, json& document,
                  std::map<std::string, std::string> env = {}) {
    RunOptions options;
    options.cwd = work;
    options.unsetEnv = {"DPATH", "UpdateLog", "VXKIT_CONF", "VXKIT_SETTINGS_WARNED",
                        "ProductDirectory"};
    options.setEnv = env;
    RunResult run = Run(bin + "/vxfix", args, options);
    document = json::parse(run.out, nullptr, false);
    return run;
  }
};

std::vector<long> BackupNumbers(const json& document) {
  std::vector<long> numbers;
  for (const json& backup : document["backups"]) numbers.push_back(backup["number"].get<long>());
  return numbers;
}

// The product's facts as a table: absent, present, half-applied (a delete's
// journal does not count), with backups, and the faults of a header that
// is none and a backup store that is a link.
TEST(VxfixFacts, ProductLevelHalfAppliedAndBackups) {
  struct Case {
    const char* what;
    bool setProduct;
    std::map<std::string, std::string> files;  // below the product; "/" ends a directory
    bool linkedStore;
    int status;
    bool present;
    bool halfApplied;
    const char* karv;  // nullptr: level null
    std::vector<long> backups;
    const char* fault;
  } cases[] = {
      {"no product set", false, {}, false, 0, false, false, nullptr, {}, nullptr},
      {"product absent", true, {}, false, 0, false, false, nullptr, {}, nullptr},
      {"present, names matched without regard to case",
       true,
       {{"bundle.lst", "* VX2 4.1 ENU KARV042\nB01.ZIP\n"},
        {".vxbackup/1/", ""},
        {".vxbackup/3/", ""},
        {".vxbackup/03/", ""},  // a leading zero: no backup
        {".vxbackup/.removing-2/", ""},
        {".vxbackup/4", "a file"}},
       false,
       0,
       true,
       false,
       "KARV042",
       {1, 3},
       nullptr},
      {"half-applied apply",
       true,
       {{"BUNDLE.LST", "* VX2 4.1 ENU KARV042\n"},
        {".vxjournal", "VXSETUP JOURNAL 1\napply\nbackup 1\nend\n"},
        {".vxbackup/1/", ""}},
       false,
       0,
       true,
       true,
       nullptr,
       {1},
       nullptr},
      {"a delete's journal",
       true,
       {{"BUNDLE.LST", "* VX2 4.1 ENU KARV042\n"}, {".vxjournal", "VXSETUP JOURNAL 1\ndelete\n"}},
       false,
       0,
       true,
       false,
       "KARV042",
       {},
       nullptr},
      {"no package header",
       true,
       {{"BUNDLE.LST", "VX2 4.1 ENU KARV042\n"}},
       false,
       1,
       true,
       false,
       nullptr,
       {},
       "does not begin with a package header"},
      {"backup store is a link", true, {}, true, 1, true, false, nullptr, {}, "cannot be read"},
      {"BUNDLE.LST a FIFO, which holds nothing up",
       true,
       {{"BUNDLE.LST", "fifo"}},
       false,
       1,
       true,
       false,
       nullptr,
       {},
       "BUNDLE.LST cannot be read: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FactsInstall install;
    if (c.files.size() || c.linkedStore) MakeDirs(install.product);
    for (const auto& [name, content] : c.files) {
      if (name.back() == '/')
        MakeDirs(install.product + "/" + name);
      else if (content == "fifo")
        ASSERT_EQ(mkfifo((install.product + "/" + name).c_str(), 0600), 0);
      else
        WriteFile(install.product + "/" + name, content);
    }
    if (c.linkedStore) {
      MakeDirs(install.root / "elsewhere/1");
      ASSERT_EQ(
          symlink((install.root / "elsewhere").c_str(), (install.product + "/.vxbackup").c_str()),
          0);
    }
    WriteFile(install.conf, c.setProduct ? "ProductDirectory = " + install.product + "\n" : "");
    json facts;
    RunResult run = install.Facts({"--facts"}, facts);
    ASSERT_FALSE(facts.is_discarded()) << run.out << run.err;
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.setProduct) {
      EXPECT_EQ(facts["product_directory"], install.product);
    } else {
      EXPECT_TRUE(facts["product_directory"].is_null());
    }
    EXPECT_EQ(facts["product_present"], c.present);
    EXPECT_EQ(facts["half_applied"], c.halfApplied);
    if (c.karv) {
      EXPECT_EQ(facts["level"], (json{{"header", std::string("* VX2 4.1 ENU ") + c.karv},
                                      {"component", "VX2"},
                                      {"version", "4.1"},
                                      {"language", "ENU"},
                                      {"karv", c.karv}}));
    } else {
      EXPECT_TRUE(facts["level"].is_null()) << facts["level"];
    }
    EXPECT_EQ(BackupNumbers(facts), c.backups);
    if (!c.backups.empty()) {
      EXPECT_EQ(facts["backups"][0]["path"], install.product + "/.vxbackup/1");
    }
    if (c.fault) {
      ASSERT_EQ(facts["faults"].size(), 1u) << facts["faults"];
      EXPECT_NE(facts["faults"][0].get<std::string>().find(c.fault), std::string::npos);
      EXPECT_NE(run.err.find(c.fault), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(facts["faults"], json::array());
      EXPECT_EQ(run.err, "");
    }
  }
}

// Each Code Server's level as codepush reads its system level file; a
// directory that is no Code Server is a fact, a file that cannot be read
// (a FIFO among them, which must not hold vxfix up) a fault.
TEST(VxfixFacts, CodeServerLevels) {
  FactsInstall install;
  WriteFile(install.conf, "");
  SysLevel level;
  level.versionByte = 0x41;
  level.modification = 5;
  level.refresh = 3;
  level.serviceLevel = "QZ27500_";
  level.componentId = "5765AB";
  level.name = NameWithLanguage("Product", "DE_DE");
  std::string server = install.root / "server";
  MakeDirs(server);
  WriteFile(server + "/SYSLEVEL.QRT", SysLevelBytes(level));
  std::string bare = install.root / "bare";
  MakeDirs(bare);
  std::string shorter = install.root / "short";
  MakeDirs(shorter);
  SysLevel cut;
  cut.cut = 60;
  WriteFile(shorter + "/syslevel.qrt", SysLevelBytes(cut));
  std::string fifo = install.root / "fifo";
  MakeDirs(fifo);
  ASSERT_EQ(mkfifo((fifo + "/syslevel.qrt").c_str(), 0600), 0);

  json facts;
  RunResult run =
      install.Facts({"--facts", server, install.root / "missing", bare, shorter, fifo}, facts);
  ASSERT_FALSE(facts.is_discarded()) << run.out << run.err;
  EXPECT_EQ(run.status, 1) << run.err;
  ASSERT_EQ(facts["code_servers"].size(), 5u);
  const json& first = facts["code_servers"][0];
  EXPECT_EQ(first["path"], server);
  EXPECT_EQ(first["component"], "5765AB");
  EXPECT_EQ(first["version"], "4.21.3");  // the form of a package that fits it
  EXPECT_EQ(first["language"], "DE_DE");
  EXPECT_EQ(first["service_level"], "QZ27500_");
  EXPECT_EQ(first["version_byte"], 0x41);
  EXPECT_EQ(first["modification"], 5);
  EXPECT_EQ(first["refresh"], 3);
  EXPECT_TRUE(first["error"].is_null());
  const char* errors[] = {"no such directory", "no syslevel.qrt", "too short", "cannot be read"};
  for (size_t i = 0; i < 4; ++i) {
    const json& entry = facts["code_servers"][i + 1];
    EXPECT_TRUE(entry["component"].is_null()) << entry;
    EXPECT_NE(entry["error"].get<std::string>().find(errors[i]), std::string::npos) << entry;
  }
  ASSERT_EQ(facts["faults"].size(), 2u) << facts["faults"];
  EXPECT_NE(run.err.find(shorter + "/syslevel.qrt is too short"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(fifo + "/syslevel.qrt cannot be read"), std::string::npos) << run.err;
}

// --file=NAME: where the kit finds a file of that name in the product and
// in each Code Server (the name as given, else the first in byte order that
// matches it without regard to case), or null; nothing in a directory that
// is missing.
TEST(VxfixFacts, FilesAreFoundAsTheKitFindsThem) {
  FactsInstall install;
  WriteFile(install.conf, "ProductDirectory = " + install.product + "\n");
  MakeDirs(install.product);
  for (const char* name : {"B01.ZIP", "readme.txt", "zeta", "Zeta"})
    WriteFile(install.product + "/" + name, name);
  std::string server = install.root / "server";
  MakeDirs(server);
  WriteFile(server + "/b01.zip", "zip");
  std::string missing = install.root / "missing";

  json facts;
  RunResult run = install.Facts({"--facts", "--file=B01.ZIP", server, "--file=README.TXT",
                                 "--file=ZETA", "--file=NONE.TXT", "--file=B01.ZIP", missing},
                                facts);
  ASSERT_FALSE(facts.is_discarded()) << run.out << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(facts["product_files"], (json{{"B01.ZIP", install.product + "/B01.ZIP"},
                                          {"README.TXT", install.product + "/readme.txt"},
                                          {"ZETA", install.product + "/Zeta"},
                                          {"NONE.TXT", nullptr}}));
  ASSERT_EQ(facts["code_servers"].size(), 2u);
  EXPECT_EQ(facts["code_servers"][0]["files"], (json{{"B01.ZIP", server + "/b01.zip"},
                                                     {"README.TXT", nullptr},
                                                     {"ZETA", nullptr},
                                                     {"NONE.TXT", nullptr}}));
  for (const auto& [name, path] : facts["code_servers"][1]["files"].items())
    EXPECT_TRUE(path.is_null()) << name;

  // Without names each directory's files are an empty object.
  run = install.Facts({"--facts", server}, facts);
  EXPECT_EQ(facts["product_files"], json::object()) << run.out;
  EXPECT_EQ(facts["code_servers"][0]["files"], json::object()) << run.out;
}

// The settings in effect with their origins, and their faults: an unknown
// key, and a FIFO in the settings file's place, which is refused at once.
TEST(VxfixFacts, SettingsWithTheirOriginsAndFaults) {
  FactsInstall install;
  WriteFile(install.conf, "# kit\nFtpConnections = 3\nProductDirectry = /opt/p\n");
  json facts;
  RunResult run = install.Facts({"--facts"}, facts, {{"NotifyOn", "failure"}});
  ASSERT_FALSE(facts.is_discarded()) << run.out << run.err;
  EXPECT_EQ(run.status, 1);
  std::map<std::string, std::pair<std::string, std::string>> settings;
  for (const json& s : facts["settings"])
    settings[s["key"]] = {s["value"].get<std::string>(), s["origin"].get<std::string>()};
  EXPECT_EQ(settings["FtpConnections"], std::make_pair(std::string("3"), install.conf + ":2"));
  EXPECT_EQ(settings["NotifyOn"],
            std::make_pair(std::string("failure"), std::string("environment")));
  EXPECT_EQ(settings["LockWait"], std::make_pair(std::string("0"), std::string("default")));
  EXPECT_EQ(facts["settings_fault"], true);
  std::string unknown = install.conf + ":3: unknown key ProductDirectry";
  EXPECT_EQ(facts["settings_warnings"], json::array({unknown}));
  EXPECT_NE(run.err.find(unknown), std::string::npos) << run.err;

  std::string fifo = install.root / "fifo.conf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  run = install.Facts({"--facts"}, facts, {{"VXKIT_CONF", fifo}});
  ASSERT_FALSE(facts.is_discarded()) << run.out << run.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      facts["settings_warnings"],
      json::array({"VXKIT_CONF names " + fifo + ": not a regular file; the defaults are used"}));
  EXPECT_EQ(facts["settings"][0]["origin"], "default");
}

// The log is found by the kit's rule (here a vx2karv.log beside the
// program), the record file beside it; its last whole object is the last
// record, however much that is no record follows it.
TEST(VxfixFacts, LastRecordOfTheRecordFileBesideTheLog) {
  FactsInstall install;
  WriteFile(install.conf, "");
  json facts;
  RunResult run = install.Facts({"--facts"}, facts);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(facts["update_log"], install.root / "var/log/vxkit/vx2karv.log");
  EXPECT_EQ(facts["record_file"], install.records);
  EXPECT_TRUE(facts["last_record"].is_null());
  EXPECT_TRUE(facts["record_size"].is_null());

  WriteFile(install.bin + "/vx2karv.log", "");
  std::string records = install.bin + "/vx2karv.jsonl";
  std::string text =
      "{\"status\":0,\"action\":\"apply\"}\n{\"status\":16,\"cause\":\"disk \\u00e4\"}\n";
  // A line cut by a full disk, then more than one piece of lines that are
  // no record.
  text += "{\"status\":";
  text += "\n";
  for (int i = 0; i < 20000; ++i) text += "[1,2,3] not a record\n";
  WriteFile(records, text);
  run = install.Facts({"--facts"}, facts);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(facts["update_log"], install.bin + "/vx2karv.log");
  EXPECT_EQ(facts["record_file"], records);
  EXPECT_EQ(facts["record_size"], text.size());
  EXPECT_EQ(facts["last_record"], (json{{"status", 16}, {"cause", "disk \u00e4"}}));
}

TEST(VxfixFacts, RefusedCommandLinesPrintNothing) {
  FactsInstall install;
  WriteFile(install.conf, "");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/Q", "--facts"},
                                               {"--facts", ""},
                                               {"--facts", "/srv/a\tb"},
                                               {"--facts", "--file="},
                                               {"--facts", "--file=a/b"},
                                               {"--facts", "--file=.."}}) {
    json facts;
    RunResult run = install.Facts(args, facts);
    EXPECT_EQ(run.status, 22) << args[0] << " " << args[1];
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--facts first"), std::string::npos) << run.err;
  }
}

}  // namespace
