// Midnight Commander's helper for KEZ archives, run as mc runs it: its list in the form of
// mc's external file systems, and copyout, on an archive with folders, blanks and accented
// names made by KEZ.EXE.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace kez::testing {
namespace {

const std::string kHelper = std::string(KEZ_SOURCE_DIR_E2E) + "/integration/mc/ukez";

struct Listed {
  std::string mode;
  uint64_t size = 0;
  std::string date;  // MM-DD-YYYY hh:mm:ss
  size_t line = 0;   // its place in the list
};

// mc's list lines: "MODE LINKS OWNER GROUP SIZE DATE TIME NAME", the name to the end.
std::map<std::string, Listed> ParseList(const std::string& out) {
  std::map<std::string, Listed> listed;
  std::istringstream lines(out);
  std::string line;
  for (size_t n = 0; std::getline(lines, line); ++n) {
    std::istringstream fields(line);
    Listed l;
    std::string links, owner, group, day, time;
    fields >> l.mode >> links >> owner >> group >> l.size >> day >> time;
    l.date = day + " " + time;
    l.line = n;
    std::string name;
    std::getline(fields, name);
    EXPECT_FALSE(name.empty()) << line;
    listed[name.substr(1)] = l;
  }
  return listed;
}

class McExtfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, data] : files) dir.Write("TREE/" + name, data);
    ProgramRun a = RunProgram(BuiltProgram("KEZ.EXE"),
                              {"a", "/r", "../SHOWN.KEZ", "Dir One", "top.txt"}, dir.Host("TREE"));
    ASSERT_EQ(a.exit_code, 0) << a.err;
  }
  ProgramRun Helper(const std::vector<std::string>& args) {
    return RunProgram(kHelper, args, dir.path(), {}, {"UKEZ_ARCHIVER=" + BuiltProgram("KEZ.EXE")});
  }

  ScratchDir dir;
  const std::map<std::string, std::string> files = {
      {"Dir One/R\u00E9sum\u00E9 d\u00E9j\u00E0.dat", std::string("caf\xC3\xA9\0\x01\xFF", 7)},
      {"Dir One/Sub/two words.bin", std::string(70000, 'k') + "end"},
      {"top.txt", "at the top\n"},
  };
};

TEST_F(McExtfsTest, ListShowsEveryMemberAndCopyoutGivesItsBytes) {
  ProgramRun r = Helper({"list", dir.Host("SHOWN.KEZ")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, Listed> listed = ParseList(r.out);
  ASSERT_EQ(listed.size(), files.size() + 2) << r.out;
  for (const char* folder : {"Dir One", "Dir One/Sub"}) {
    ASSERT_TRUE(listed.count(folder)) << folder << "\n" << r.out;
    EXPECT_EQ(listed[folder].mode[0], 'd');
  }
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(listed.count(name)) << r.out;
    const Listed& l = listed[name];
    EXPECT_EQ(l.mode, "-rw-r--r--");
    EXPECT_EQ(l.size, data.size());
    EXPECT_EQ(l.date.size(), 19u);
    // A directory comes before what is in it.
    std::string folder = name.substr(0, name.rfind('/'));
    if (folder != name) {
      EXPECT_LT(listed[folder].line, l.line);
    }
    ProgramRun c = Helper({"copyout", dir.Host("SHOWN.KEZ"), name, dir.Host("COPIED")});
    ASSERT_EQ(c.exit_code, 0) << c.err;
    std::vector<uint8_t> copied = dir.Read("COPIED");
    EXPECT_EQ(std::string(copied.begin(), copied.end()), data);
  }
  // An archive handed over without its extension (mc's temporary copy) lists the same.
  rename(dir.Host("SHOWN.KEZ").c_str(), dir.Host("f4351325").c_str());
  ProgramRun again = Helper({"list", "f4351325"});
  EXPECT_EQ(again.out, r.out) << again.err;
  // A damaged archive is named by its own name in the message mc shows.
  std::vector<uint8_t> cut = dir.Read("f4351325");
  cut.resize(cut.size() / 2);
  dir.Write("CUT.KEZ", cut);
  ProgramRun damaged = Helper({"list", "CUT.KEZ"});
  EXPECT_NE(damaged.exit_code, 0);
  EXPECT_NE(damaged.err.find("KEZ: CUT.KEZ: "), std::string::npos) << damaged.err;
  EXPECT_EQ(damaged.err.find("ARCHIVE.KEZ"), std::string::npos) << damaged.err;
  // A member that cannot be had leaves no target behind, and a file already there as it was.
  EXPECT_NE(Helper({"copyout", "f4351325", "NOT THERE", dir.Host("NONE")}).exit_code, 0);
  EXPECT_FALSE(dir.Exists("NONE"));
  dir.Write("KEPT", "mine");
  EXPECT_NE(Helper({"copyout", "f4351325", "NOT THERE", dir.Host("KEPT")}).exit_code, 0);
  std::vector<uint8_t> kept = dir.Read("KEPT");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "mine");
  for (const std::string& name : dir.List()) {
    EXPECT_TRUE(name == "KEPT" || name.rfind("KEPT", 0) != 0) << name << " left behind";
  }
}

TEST_F(McExtfsTest, AVolumeSetShowsEachMemberOnceWholly) {
  // Noise: stored as it is, it needs three volumes of 2,000 bytes.
  std::mt19937 random(5);
  std::string data(5000, '\0');
  for (char& c : data) c = char(random());
  dir.Write("VOL/big data.bin", data);
  ProgramRun a = RunProgram(BuiltProgram("KEZ.EXE"), {"a", "/v2000", "V.KEZ", "big data.bin"},
                            dir.Host("VOL"));
  ASSERT_EQ(a.exit_code, 0) << a.err;
  ASSERT_TRUE(dir.Exists("VOL/V.K01"));
  ProgramRun r = Helper({"list", dir.Host("VOL/V.KEZ")});
  std::map<std::string, Listed> listed = ParseList(r.out);
  ASSERT_EQ(listed.size(), 1u) << r.out;
  EXPECT_EQ(listed["big data.bin"].size, data.size());
  ASSERT_EQ(
      Helper({"copyout", dir.Host("VOL/V.KEZ"), "big data.bin", dir.Host("COPIED")}).exit_code, 0);
  std::vector<uint8_t> copied = dir.Read("COPIED");
  EXPECT_EQ(std::string(copied.begin(), copied.end()), data);
}

TEST_F(McExtfsTest, CopyinAndRmRewriteTheArchiveWholly) {
  const std::string archive = dir.Host("SHOWN.KEZ");
  struct Added {
    std::string stored, data;
  };
  const Added added[] = {{"flat.txt", "flat\n"}, {"Dir One/Sub/neu \u00E4.dat", "deep"}};
  for (const Added& a : added) {
    dir.Write("SOURCE", a.data);
    ProgramRun r = Helper({"copyin", archive, a.stored, dir.Host("SOURCE")});
    ASSERT_EQ(r.exit_code, 0) << a.stored << r.err;
  }
  ProgramRun r = Helper({"rm", archive, "top.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, Listed> listed = ParseList(Helper({"list", archive}).out);
  EXPECT_FALSE(listed.count("top.txt"));
  for (const Added& a : added) {
    ASSERT_TRUE(listed.count(a.stored)) << a.stored;
    EXPECT_EQ(listed[a.stored].size, a.data.size());
    ASSERT_EQ(Helper({"copyout", archive, a.stored, dir.Host("COPIED")}).exit_code, 0);
    std::vector<uint8_t> copied = dir.Read("COPIED");
    EXPECT_EQ(std::string(copied.begin(), copied.end()), a.data);
  }
  for (const auto& [name, data] : files) EXPECT_EQ(listed.count(name), name == "top.txt" ? 0u : 1u);
  EXPECT_EQ(RunProgram(BuiltProgram("KEZ.EXE"), {"t", "SHOWN.KEZ"}, dir.path()).exit_code, 0);
  // Nothing of the helper's work is left beside the archive.
  for (const std::string& name : dir.List())
    EXPECT_EQ(
        name.rfind("TREE", 0) == 0 || name == "SHOWN.KEZ" || name == "SOURCE" || name == "COPIED",
        true)
        << name;
}

}  // namespace
}  // namespace kez::testing
