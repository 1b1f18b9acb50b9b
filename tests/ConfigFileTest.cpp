// Configuration files: the search path and the grammar of the main file.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/ConfigFile.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The target of /proc/self/exe is the running program's path; its parent is the folder the search
// is expected to list.
std::string ExecutableFolder() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }

class ConfigSearch : public testing::Test {
 protected:
  // The variable is cleared before and after each test, so a test starts without it and a value it
  // sets does not reach the next test.
  void SetUp() override { unsetenv("ZELKORSDK_CONFIG_PATH"); }
  void TearDown() override { unsetenv("ZELKORSDK_CONFIG_PATH"); }
};

TEST_F(ConfigSearch, InstallFolderIsThePrefixsShareFolder) {
  const std::string folder = ZK_INSTALL_CONFIG_DIR;
  // The folder must be an absolute path that ends in the 17-character suffix "/share/zelkorsdk/"
  // with something before it.
  ASSERT_GT(folder.size(), std::string("/share/zelkorsdk/").size());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_EQ(folder.substr(folder.size() - 17), "/share/zelkorsdk/");
}

TEST_F(ConfigSearch, CandidatesWithoutTheVariable) {
  // Without the variable there are four candidates: the config subfolder, the executable's folder,
  // the working directory and the install folder, in that order.
  EXPECT_EQ(GetConfigFileCandidates("ZkConfig"),
            (std::vector<std::string>{"config/ZkConfig.conf", ExecutableFolder() + "/ZkConfig.conf", "ZkConfig.conf",
                                      std::string(ZK_INSTALL_CONFIG_DIR) + "ZkConfig.conf"}));
}

TEST_F(ConfigSearch, TheVariableComesFirstEvenWhenEmpty) {
  // A set variable adds a fifth candidate in front. ZkExposure and ZkBSLMode get a .yaml name, and
  // an empty value still yields "/" plus the file name.
  setenv("ZELKORSDK_CONFIG_PATH", "/etc/cfg", 1);
  EXPECT_EQ(GetConfigFileCandidates("ZkExposure").front(), "/etc/cfg/ZkExposure.yaml");
  EXPECT_EQ(GetConfigFileCandidates("ZkExposure").size(), 5u);
  setenv("ZELKORSDK_CONFIG_PATH", "", 1);
  EXPECT_EQ(GetConfigFileCandidates("ZkBSLMode").front(), "/ZkBSLMode.yaml");
}

TEST_F(ConfigSearch, UnknownTypeGivesNoCandidatesAndAWarning) {
  LogCapture capture;
  // Type names are matched by case, so the lowercase spelling is unknown. An empty candidate list
  // then logs the not-found error with nothing after the colon.
  EXPECT_TRUE(GetConfigFileCandidates("zkconfig").empty());
  EXPECT_TRUE(capture.Has("[warning] Unknown config type: zkconfig"));
  EXPECT_EQ(FindConfigFile({}), "");
  EXPECT_TRUE(capture.Has("[error] Config file not found at: "));
}

// Each step adds a file higher in the order: the working directory's file is found while the
// variable's folder holds only a folder, then the config subfolder wins, then the variable's file.
TEST_F(ConfigSearch, FindsTheFirstExistingFileInSearchOrder) {
  TempDir dir;
  WorkingDirectory cwd(dir.Path());
  setenv("ZELKORSDK_CONFIG_PATH", (dir / "env").c_str(), 1);
  fs::create_directories(dir.Path() / "env" / "ZkConfig.conf");  // a folder is passed over
  dir.Write("ZkConfig.conf", "");
  EXPECT_EQ(FindConfigFile(GetConfigFileCandidates("ZkConfig")), "ZkConfig.conf");
  dir.Write("config/ZkConfig.conf", "");
  EXPECT_EQ(FindConfigFile(GetConfigFileCandidates("ZkConfig")), "config/ZkConfig.conf");
  dir.Write("env2/ZkConfig.conf", "");
  setenv("ZELKORSDK_CONFIG_PATH", (dir / "env2").c_str(), 1);
  // The variable holds an absolute path here, so the result is that full path rather than a
  // relative one.
  EXPECT_EQ(FindConfigFile(GetConfigFileCandidates("ZkConfig")), dir / "env2/ZkConfig.conf");
}

TEST_F(ConfigSearch, NothingFoundNamesEveryCandidate) {
  TempDir dir;
  WorkingDirectory cwd(dir.Path());
  LogCapture capture;
  EXPECT_EQ(FindConfigFile({"a/ZkConfig.conf", "b/ZkConfig.conf"}), "");
  // The error joins every candidate in search order with ", ".
  EXPECT_TRUE(capture.Has("[error] Config file not found at: a/ZkConfig.conf, b/ZkConfig.conf"));
  EXPECT_EQ(FindConfigFile({"", "b/ZkConfig.conf"}), "");
  EXPECT_TRUE(capture.Has("[error] Config file not found at: , b/ZkConfig.conf")) << "an empty first candidate too";
}

TEST(ExecutableDirectory, IsTheFolderOfTheRunningProgram) { EXPECT_EQ(GetExecutableDirectory(), ExecutableFolder()); }

using Entries = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

struct GrammarCase {
  const char* name;
  std::string text;
  Entries expected;
};

// Probes a fixed list of keys, including one with a trailing blank, because Get gives an empty
// vector for an absent key. A key whose stored values are empty is dropped too.
Entries ToEntries(const ConfigMap& config) {
  Entries entries;
  for (const std::string& section : config.Sections()) {
    for (const char* key : {"products", "products ", "other", "a"}) {
      if (!config.Get(section, key).empty()) entries[section][key] = config.Get(section, key);
    }
  }
  return entries;
}

class ConfigGrammar : public testing::TestWithParam<GrammarCase> {};

TEST_P(ConfigGrammar, ReadsTheEntries) {
  TempDir dir;
  ConfigMap config;
  // Write returns the path of the file it creates, which is loaded straight away.
  ASSERT_EQ(LoadConfigFile(dir.Write("ZkConfig.conf", GetParam().text), config), 0);
  EXPECT_EQ(ToEntries(config), GetParam().expected);
}

// The separator must be exactly " = ", so "products=A" is dropped and "products  = B" stores under
// the key "products ". Values are not trimmed. Any line starting with "/" is skipped. Entries
// before a section, and after "[]", go to the empty section. A header with a trailing blank, or
// preceded by a byte order mark, is not taken as a section.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigGrammar,
    testing::Values(
        GrammarCase{
            "RepeatedKeysAppend", "[UCA]\nproducts = A,B\nproducts = C\n", {{"UCA", {{"products", {"A", "B", "C"}}}}}},
        GrammarCase{
            "CommentsAndEmptyLines", "// note\n/x = y\n\n[UCB]\nproducts = B", {{"UCB", {{"products", {"B"}}}}}},
        GrammarCase{
            "SeparatorMustBeBlankEqualsBlank", "[S]\nproducts=A\nproducts  = B\n", {{"S", {{"products ", {"B"}}}}}},
        GrammarCase{"NothingIsTrimmed", "[S]\nproducts = A, B\n", {{"S", {{"products", {"A", " B"}}}}}},
        GrammarCase{
            "EmptyValuesKeptButNotATrailingOne", "[S]\nproducts = A,,B,\n", {{"S", {{"products", {"A", "", "B"}}}}}},
        GrammarCase{"NoValueStoresNothing", "[S]\nproducts = \n", {}},
        GrammarCase{"EntriesBeforeTheFirstSection", "a = 1\n[]\nother = 2\n", {{"", {{"a", {"1"}}, {"other", {"2"}}}}}},
        GrammarCase{"BlankAfterTheBracketIsNoSection", "[S]\n[T] \nproducts = A\n", {{"S", {{"products", {"A"}}}}}},
        GrammarCase{
            "CarriageReturnsBeforeLineFeedsDrop", "[S]\r\nproducts = A,B\r\n", {{"S", {{"products", {"A", "B"}}}}}},
        GrammarCase{
            "ByteOrderMarkSpoilsTheFirstSection", "\xEF\xBB\xBF[S]\nproducts = A\n", {{"", {{"products", {"A"}}}}}}),
    [](const testing::TestParamInfo<GrammarCase>& info) { return info.param.name; });

TEST(ConfigMapOrder, SectionsKeepTheOrderOfTheFile) {
  TempDir dir;
  ConfigMap config;
  // UCB is opened twice, and E has no entries.
  const std::string path = dir.Write("c.conf", "[UCB]\nproducts = X\n[UCA]\nproducts = Y\n[UCB]\nproducts = Z\n[E]\n");
  ASSERT_EQ(LoadConfigFile(path, config), 0);
  // Sections are listed once each, in order of first appearance, and a section without entries is
  // not listed.
  EXPECT_EQ(config.Sections(), (std::vector<std::string>{"UCB", "UCA"}));
  // Values of a reopened section append to the earlier ones.
  EXPECT_EQ(config.Get("UCB", "products"), (std::vector<std::string>{"X", "Z"}));
}

TEST(ConfigLoad, LoadingTwiceDoublesTheValues) {
  TempDir dir;
  ConfigMap config;
  const std::string path = dir.Write("c.conf", "[S]\nproducts = A\n");
  LoadConfigFile(path, config);
  // Loading appends to what the map already holds, so reloading a file needs a fresh ConfigMap.
  LoadConfigFile(path, config);
  EXPECT_EQ(config.Get("S", "products"), (std::vector<std::string>{"A", "A"}));
}

TEST(ConfigLoad, MissingOrUnreadableFileFails) {
  TempDir dir;
  LogCapture capture;
  ConfigMap config;
  EXPECT_EQ(LoadConfigFile(dir / "absent.conf", config), -1);
  EXPECT_TRUE(capture.Has("[error] Failed to get Config file"));
  // The folder exists but cannot be read as a file, which logs a different error than a missing
  // path. Neither failure adds anything to the map.
  EXPECT_EQ(LoadConfigFile(dir.Path().string(), config), -1);
  EXPECT_TRUE(capture.Has("[error] Failed to open the Config file"));
  EXPECT_TRUE(config.Empty());
}

struct SplitCase {
  std::string text;
  std::vector<std::string> pieces;
};

class Split : public testing::TestWithParam<SplitCase> {};

// A leading delimiter yields an empty first piece, but a trailing one adds none, so "," gives one
// empty piece and "" gives none.
TEST_P(Split, CutsAtEveryDelimiter) { EXPECT_EQ(SplitString(GetParam().text, ','), GetParam().pieces); }

INSTANTIATE_TEST_SUITE_P(Texts, Split,
                         testing::Values(SplitCase{"", {}}, SplitCase{"A", {"A"}}, SplitCase{"A,B", {"A", "B"}},
                                         SplitCase{",A", {"", "A"}}, SplitCase{"A,", {"A"}},
                                         SplitCase{"A,,B", {"A", "", "B"}}, SplitCase{",", {""}}),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                           // Names come from the index because the texts hold commas or are empty,
                           // which test names cannot contain.
                           return "Text" + std::to_string(info.index);
                         });

}  // namespace
