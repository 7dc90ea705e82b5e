// Programs and files are trusted only when nobody else can change them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_exec.h"
#include "platform/machine.h"
#include "tests/support/scratch_dir.h"

namespace {

using kez::testing::ScratchDir;

// Which files a program may use as programs or configuration: only those nobody but their
// owner (the user or the system) could have put there or changed.
TEST(ProgramTrustTest, OnlyFilesNobodyElseCanChange) {
  ScratchDir dir;
  struct Case {
    std::string name;
    mode_t file_mode, dir_mode;
    bool trusted;
  };
  const Case cases[] = {
      {"PLAIN/A.EXE", 0755, 0755, true},
      {"PLAIN/B.CFG", 0644, 0755, true},
      {"OTHERS/A.EXE", 0757, 0755, false},
      {"OPEN/A.EXE", 0755, 0777, false},        // anyone may put another file in its place
      {"STICKY/A.EXE", 0755, 01777, true},      // like /tmp: others cannot touch what is ours
  };
  for (const Case& c : cases) {
    std::string host = dir.Write(c.name, "x");
    chmod(host.c_str(), c.file_mode);
    chmod(host.substr(0, host.rfind('/')).c_str(), c.dir_mode);
  }
  dir.Write("THEIRS/A.EXE", "x");
  ASSERT_EQ(symlink(dir.Host("PLAIN/A.EXE").c_str(), dir.Host("LINK.EXE").c_str()), 0);
  ASSERT_EQ(symlink(dir.Host("OTHERS/A.EXE").c_str(), dir.Host("BADLINK.EXE").c_str()), 0);
  platform::TestMachine machine;
  machine.drives = {{'C', "/"}, {'D', dir.path()}};
  platform::InitTest(machine);
  for (const Case& c : cases) {
    std::string dos = "D:\\" + c.name;
    dos[dos.find('/')] = '\\';
    EXPECT_EQ(dos::IsTrustworthy(dos), c.trusted) << c.name;
  }
  EXPECT_TRUE(dos::IsTrustworthy("D:\\LINK.EXE"));
  EXPECT_FALSE(dos::IsTrustworthy("D:\\BADLINK.EXE"));
  EXPECT_FALSE(dos::IsTrustworthy("D:\\PLAIN"));       // a directory is no program
  EXPECT_FALSE(dos::IsTrustworthy("D:\\MISSING.EXE"));
  EXPECT_TRUE(dos::IsTrustworthy("C:\\bin\\sh"));      // the system's own
  // Another user's file, and a group that others belong to, where the tests may make them.
  if (geteuid() == 0) {
    // Group write counts as others' write, but for the group that holds the user alone.
    dir.Write("GROUP/A.EXE", "x");
    chmod(dir.Host("GROUP/A.EXE").c_str(), 0775);
    EXPECT_TRUE(dos::IsTrustworthy("D:\\GROUP\\A.EXE"));  // root's own group
    ASSERT_EQ(chown(dir.Host("GROUP/A.EXE").c_str(), 0, 65534), 0);
    EXPECT_FALSE(dos::IsTrustworthy("D:\\GROUP\\A.EXE"));
    dir.Write("SHARED/A.EXE", "x");
    chmod(dir.Host("SHARED").c_str(), 0775);
    ASSERT_EQ(chown(dir.Host("SHARED").c_str(), 0, 65534), 0);
    EXPECT_FALSE(dos::IsTrustworthy("D:\\SHARED\\A.EXE"));
    ASSERT_EQ(chown(dir.Host("THEIRS/A.EXE").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(dos::IsTrustworthy("D:\\THEIRS\\A.EXE"));
    ASSERT_EQ(chown(dir.Host("THEIRS").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(dir.Host("THEIRS/A.EXE").c_str(), 0, 0), 0);
    EXPECT_FALSE(dos::IsTrustworthy("D:\\THEIRS\\A.EXE"));  // their directory, our file
  }
  // Searching along PATH passes over what is not trustworthy and goes on.
  dir.Write("NEXT/A.EXE", "x");
  machine.environment = {"PATH=D:\\OTHERS;D:\\OPEN;D:\\NEXT"};
  platform::InitTest(machine);
  EXPECT_EQ(dos::SearchPath("A.EXE", dos::Search::kPathOnly), "D:\\NEXT\\A.EXE");
  EXPECT_EQ(dos::SearchPath("D:\\OTHERS\\A.EXE", dos::Search::kPathOnly), "");
  platform::InitTest(platform::TestMachine());
}

}  // namespace
