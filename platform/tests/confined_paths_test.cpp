// Writing beneath a destination: planted links are never followed, names are matched
// without regard to case, the old file stands until the new one is complete.
#include "platform/confined_paths.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_files.h"
#include "platform/machine.h"
#include "platform/ready_outputs.h"
#include "tests/support/scratch_dir.h"

namespace {

using kez::testing::ScratchDir;

// D: is the scratch directory; "dest" is the destination, "outside" what must stay untouched.
// Run with and without the file system's unnamed files (O_TMPFILE): without them the output
// is made under a temporary name beside its final name.
class ConfinedPathsTest : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter chooses between unnamed files and temporary names. The victim file outside dest
  // is there to show whether a write escaped.
  void SetUp() override {
    platform::TestMachine machine;
    machine.unnamed_files = GetParam();
    machine.drives = {{'C', "/"}, {'D', dir.path()}};
    machine.current_drive = 'D';
    platform::InitTest(machine);
    dir.Write("outside/victim", "precious");
    ASSERT_EQ(mkdir(dir.Host("dest").c_str(), 0777), 0);
  }
  // Some tests close the destination themselves, so this may be a second close.
  void TearDown() override { confined::CloseDestination(&dest); }

  // A relative target is resolved from the link's own directory: a link in dest needs ../outside,
  // one in dest/a needs ../../outside.
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), dir.Host(name).c_str()), 0);
  }
  std::string Text(const std::string& name) {
    std::vector<uint8_t> bytes = dir.Read(name);
    return std::string(bytes.begin(), bytes.end());
  }
  bool IsLink(const std::string& name) {
    // lstat looks at the link itself, so dangling and looping links count as well.
    struct stat st;
    return lstat(dir.Host(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  void Open() { ASSERT_EQ(confined::OpenDestination("D:\\dest\\", false, &dest), confined::kOk); }

  // Creates, writes and commits one output; the result of the first step that failed.
  confined::Result Extract(const std::string& relative, const std::string& text,
                           bool replace = false, uint32_t date_time = 0, uint16_t attributes = 0) {
    confined::OutputFile out;
    confined::Result r = confined::CreateOutput(dest, relative, replace, &out);
    if (r != confined::kOk) return r;
    size_t written = 0;
    EXPECT_EQ(dos::WriteFile(out.handle, text.data(), text.size(), &written), dos::kOk);
    return confined::CommitOutput(&out, date_time, attributes);
  }
  struct timespec Modified(const std::string& name) {
    struct stat st = {};
    EXPECT_EQ(stat(dir.Host(name).c_str(), &st), 0) << name;
    return st.st_mtim;
  }

  ScratchDir dir;
  confined::Destination dest;
};

TEST_P(ConfinedPathsTest, PlantedLinksAreNeverFollowed) {
  struct Case {
    const char* what;
    const char* link_name;  // below the scratch directory
    const char* link_target;
    const char* member;
    bool replace;
    confined::Result expected;
    const char* must_not_exist;  // below the scratch directory, after the attempt
  };
  const Case cases[] = {
      {"link as a directory component", "dest/UPLINK", "../outside", "UPLINK\\evil", true,
       confined::kLinkInTheWay, "outside/evil"},
      {"reached through a case variant", "dest/UPLINK", "../outside", "uplink\\evil", true,
       confined::kLinkInTheWay, "outside/evil"},
      {"deeper component", "dest/a/b", "../../outside", "A\\B\\evil", true, confined::kLinkInTheWay,
       "outside/evil"},
      {"dangling link as a directory", "dest/gone", "../outside/newdir", "gone\\evil", true,
       confined::kLinkInTheWay, "outside/newdir"},
      {"looping link as a directory", "dest/loop", "loop", "LOOP\\evil", true,
       confined::kLinkInTheWay, "dest/loop/evil"},
      {"link as the target, no /y", "dest/victim", "../outside/victim", "victim", false,
       confined::kExists, "outside/evil"},
      {"link as the target, replaced", "dest/victim", "../outside/victim", "VICTIM", true,
       confined::kOk, "outside/evil"},
      {"dangling link as the target", "dest/ghost", "../outside/ghost", "ghost", true,
       confined::kOk, "outside/ghost"},
      {"looping link as the target", "dest/loop", "loop", "loop", true, confined::kOk,
       "outside/evil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string link = c.link_name;
    std::string parent = link.substr(0, link.rfind('/'));
    if (parent != "dest") {
      ASSERT_EQ(mkdir(dir.Host(parent).c_str(), 0777), 0);
    }
    Link(c.link_target, link);
    Open();
    EXPECT_EQ(Extract(c.member, "evil payload", c.replace), c.expected);
    EXPECT_EQ(Text("outside/victim"), "precious");
    struct stat st;
    EXPECT_NE(lstat(dir.Host(c.must_not_exist).c_str(), &st), 0);
    if (c.expected == confined::kOk) {
      // The link itself was replaced by the file, under the link's own name.
      EXPECT_FALSE(IsLink(link));
      auto got = dir.Read(link);
      EXPECT_EQ(std::string(got.begin(), got.end()), "evil payload");
    } else {
      EXPECT_TRUE(IsLink(link));
    }
    // Nothing else in dest but what the case planted (no temporary files left).
    DIR* listing = opendir(dir.Host("dest").c_str());
    while (dirent* entry = readdir(listing)) {
      EXPECT_EQ(std::string(entry->d_name).find("~KZ"), std::string::npos) << entry->d_name;
    }
    closedir(listing);
    confined::CloseDestination(&dest);
    unlink(dir.Host(link).c_str());
    if (parent != "dest") rmdir(dir.Host(parent).c_str());
  }
}

TEST_P(ConfinedPathsTest, ExistingComponentsMatchWithoutCaseAndMissingOnesAreMade) {
  dir.Write("dest/Docs/Old.txt", "old");
  Open();
  EXPECT_EQ(Extract("DOCS\\new\\deeper\\file.txt", "x"), confined::kOk);
  EXPECT_EQ(Extract("docs\\OLD.TXT", "replaced", true), confined::kOk);
  EXPECT_EQ(Extract("DOCS\\old.txt", "again"), confined::kExists);
  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"dest", "dest/Docs", "dest/Docs/Old.txt", "dest/Docs/new",
                                      "dest/Docs/new/deeper", "dest/Docs/new/deeper/file.txt",
                                      "outside", "outside/victim"}));
  auto old = dir.Read("dest/Docs/Old.txt");
  EXPECT_EQ(std::string(old.begin(), old.end()), "replaced");
  // A name ending in "." is the name without the dots, as DOS has it.
  EXPECT_EQ(Extract("dotted.", "d"), confined::kOk);
  EXPECT_TRUE(dir.Exists("dest/dotted"));
}

TEST_P(ConfinedPathsTest, RefusalsNameTheirCauseAndCreateNothing) {
  dir.Write("dest/plain", "a file");
  ASSERT_EQ(mkdir(dir.Host("dest/folder").c_str(), 0777), 0);
  Open();
  struct Case {
    std::string member;
    confined::Result expected;
  };
  // The first three have a bad last or middle component below a directory that does not exist yet,
  // so the names must be checked before new is made. The name of three dots has nothing left once
  // its trailing dots go, and so is refused like the empty one.
  const Case cases[] = {
      {"new\\bad\x1b[1Kname", confined::kNameNotHostable},
      {"new\\line\nbreak\\x", confined::kNameNotHostable},
      {"new\\" + std::string(300, 'a'), confined::kNameNotHostable},
      {"", confined::kNameNotHostable},
      {"...", confined::kNameNotHostable},
      {"plain\\below", confined::kFileInTheWay},
      {"FOLDER", confined::kDirectoryInTheWay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // Replace is set, so permission to overwrite does not lift these refusals: a file is not
    // turned into a directory, nor a directory into a file.
    EXPECT_EQ(Extract(c.member, "x", true), c.expected);
  }
  // Only what the test set up is there; in particular no new directory.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"dest", "dest/folder", "dest/plain", "outside",
                                                  "outside/victim"}));
  EXPECT_STRNE(confined::Describe(confined::kLinkInTheWay), confined::Describe(confined::kExists));
}

TEST_P(ConfinedPathsTest, TheOldFileStandsUntilTheNewOneIsCommitted) {
  dir.Write("dest/keep.txt", "old contents");
  Open();
  confined::OutputFile out;
  ASSERT_EQ(confined::CreateOutput(dest, "KEEP.TXT", true, &out), confined::kOk);
  EXPECT_TRUE(out.existed);
  EXPECT_EQ(out.dos_path, "D:\\dest\\KEEP.TXT");
  size_t written = 0;
  ASSERT_EQ(dos::WriteFile(out.handle, "new", 3, &written), dos::kOk);
  auto during = dir.Read("dest/keep.txt");
  EXPECT_EQ(std::string(during.begin(), during.end()), "old contents");
  confined::AbandonOutput(&out);
  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"dest", "dest/keep.txt", "outside", "outside/victim"}));

  // Committed: date and read-only attribute are set, the name stays the existing one.
  ASSERT_EQ(confined::CreateOutput(dest, "KEEP.TXT", true, &out), confined::kOk);
  ASSERT_EQ(dos::WriteFile(out.handle, "new", 3, &written), dos::kOk);
  const uint32_t date = uint32_t((2001 - 1980) << 9 | 2 << 5 | 3) << 16 | (4 << 11);
  ASSERT_EQ(confined::CommitOutput(&out, date, dos::kReadOnly), confined::kOk);
  auto after = dir.Read("dest/keep.txt");
  EXPECT_EQ(std::string(after.begin(), after.end()), "new");
  uint16_t attributes = 0;
  ASSERT_EQ(dos::GetFileAttributes("D:\\dest\\keep.txt", &attributes), dos::kOk);
  EXPECT_TRUE(attributes & dos::kReadOnly);
  dos::Handle h;
  uint32_t got_date = 0;
  ASSERT_EQ(dos::OpenFile("D:\\dest\\keep.txt", dos::Access::kRead, &h), dos::kOk);
  dos::GetFileDateTime(h, &got_date);
  dos::CloseFile(h);
  EXPECT_EQ(got_date, date);

  // Without replace, a file that appeared under the name meanwhile is not replaced.
  ASSERT_EQ(confined::CreateOutput(dest, "late.txt", false, &out), confined::kOk);
  dir.Write("dest/late.txt", "someone else's");
  EXPECT_EQ(confined::CommitOutput(&out, 0, 0), confined::kExists);
  auto late = dir.Read("dest/late.txt");
  EXPECT_EQ(std::string(late.begin(), late.end()), "someone else's");
}

// Handle numbers are reused, so an output's number may belong to another file by the time of the
// commit. CommitOutput must then leave that handle open and still put its own file in place.
TEST_P(ConfinedPathsTest, AHandleTheCallerClosedAndThatWasReusedIsLeftAlone) {
  dir.Write("dest/other.txt", "other");
  Open();
  confined::OutputFile out;
  ASSERT_EQ(confined::CreateOutput(dest, "new.txt", false, &out), confined::kOk);
  size_t n = 0;
  ASSERT_EQ(dos::WriteFile(out.handle, "new", 3, &n), dos::kOk);
  const dos::Handle lent = out.handle;
  ASSERT_EQ(dos::CloseFile(lent), dos::kOk);  // as StreamClose does
  dos::Handle other = dos::kNoHandle;
  ASSERT_EQ(dos::OpenFile("D:\\dest\\other.txt", dos::Access::kRead, &other), dos::kOk);
  // The test proves nothing unless the number really was reused, so it stops here otherwise.
  ASSERT_EQ(other, lent);  // the same number, now another file
  ASSERT_EQ(confined::CommitOutput(&out, 0, 0), confined::kOk);
  char buffer[8] = {};
  // Reading the whole text shows that the commit neither closed the other file's handle nor moved
  // its position.
  ASSERT_EQ(dos::ReadFile(other, buffer, sizeof buffer, &n), dos::kOk);
  EXPECT_EQ(std::string(buffer, n), "other");
  dos::CloseFile(other);
  EXPECT_EQ(Text("dest/new.txt"), "new");
}

// The relative name has 1,500 directories of one letter and a leaf, 3,008 characters with
// separators. The second attempt must find the leaf at the same depth.
TEST_P(ConfinedPathsTest, DeepPathsBeyondTheHostPathLimit) {
  Open();
  std::string deep;
  for (int i = 0; i < 1500; ++i) deep += "d\\";  // 3,000 bytes of host path and more
  deep += "leaf.txt";
  EXPECT_EQ(Extract(deep, "deep"), confined::kOk);
  EXPECT_EQ(Extract(deep, "again"), confined::kExists);
  // Each directory made is recorded once; the second attempt found them all and added none.
  EXPECT_EQ(dest.made.size(), 1500u);
}

TEST_P(ConfinedPathsTest, AFailedRunRemovesOnlyTheDirectoriesItMadeThatAreEmpty) {
  dir.Write("dest/theirs/file", "kept");
  ASSERT_EQ(confined::OpenDestination("D:\\dest\\new\\", true, &dest), confined::kOk);
  EXPECT_TRUE(dest.created);
  EXPECT_EQ(confined::MakeDirectories(dest, "a\\b\\c"), confined::kOk);
  EXPECT_EQ(Extract("a\\kept.txt", "k"), confined::kOk);
  EXPECT_EQ(confined::MakeDirectories(dest, "A\\B\\made below case variants"), confined::kOk);
  confined::RemoveCreatedDirectories(&dest);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{
                            "dest", "dest/new", "dest/new/a", "dest/new/a/kept.txt", "dest/theirs",
                            "dest/theirs/file", "outside", "outside/victim"}));
  confined::CloseDestination(&dest);
  ASSERT_EQ(confined::OpenDestination("D:\\dest\\empty", true, &dest), confined::kOk);
  EXPECT_EQ(confined::MakeDirectories(dest, "x\\y"), confined::kOk);
  confined::RemoveCreatedDirectories(&dest);
  EXPECT_FALSE(dir.Exists("dest/empty"));
  confined::CloseDestination(&dest);
  EXPECT_EQ(confined::OpenDestination("D:\\dest\\no\\such", true, &dest), confined::kNoDestination);
  EXPECT_EQ(confined::OpenDestination("D:\\dest\\theirs\\file", false, &dest),
            confined::kNoDestination);
}

// The descriptors the process holds.
size_t OpenDescriptors() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// A run of many outputs into one directory, where nameless files are made ahead for the
// later ones: each file as written and dated, nothing more, and nothing held once it ends.
TEST_P(ConfinedPathsTest, ManyOutputsIntoOneDirectoryLeaveTheirFilesAndNothingElse) {
  const size_t descriptors = OpenDescriptors();
  Open();
  constexpr int kFiles = 60;  // well past the point where files are made ahead, and their batch
  constexpr uint32_t kDate =
      (uint32_t((2021 - 1980) << 9 | 3 << 5 | 4) << 16) | (5 << 11 | 6 << 5 | 4);
  std::vector<std::string> expected = {"dest"};
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.TXT", i);
    const uint16_t attributes = i % 7 == 3 ? dos::kReadOnly : 0;
    ASSERT_EQ(Extract(name, std::to_string(i), false, kDate, attributes), confined::kOk) << name;
    expected.push_back(std::string("dest/") + name);
  }
  // An empty output without a date of its own gets the host's time of its completion, even
  // when its file was made a while before.
  if (GetParam()) platform::AwaitReadyOutputs(dest.ready.get());
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const auto before = std::chrono::system_clock::now() - std::chrono::milliseconds(20);
  confined::OutputFile late_output;  // nothing written to it
  ASSERT_EQ(confined::CreateOutput(dest, "LATE.TXT", false, &late_output), confined::kOk);
  ASSERT_EQ(confined::CommitOutput(&late_output, 0, 0), confined::kOk);
  expected.push_back("dest/LATE.TXT");
  // Files that exist: refused without replace, replaced with it (under their case).
  EXPECT_EQ(Extract("f01.txt", "new"), confined::kExists);
  ASSERT_EQ(Extract("f02.txt", "new", true, kDate), confined::kOk);
  // A run cancelled in the middle of a file.
  confined::OutputFile half;
  ASSERT_EQ(confined::CreateOutput(dest, "HALF.TXT", false, &half), confined::kOk);
  size_t written = 0;
  ASSERT_EQ(dos::WriteFile(half.handle, "part", 4, &written), dos::kOk);
  confined::AbandonOutput(&half);
  confined::CloseDestination(&dest);

  EXPECT_EQ(OpenDescriptors(), descriptors);
  std::vector<std::string> listed = dir.List();
  listed.erase(std::remove_if(listed.begin(), listed.end(),
                              [](const std::string& n) { return n.rfind("dest", 0) != 0; }),
               listed.end());
  EXPECT_EQ(listed, expected);
  const struct timespec first = Modified("dest/F00.TXT");
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "dest/F%02d.TXT", i);
    EXPECT_EQ(Text(name), i == 2 ? "new" : std::to_string(i)) << name;
    EXPECT_EQ(Modified(name).tv_sec, first.tv_sec) << name;
    struct stat st = {};
    ASSERT_EQ(stat(dir.Host(name).c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & 0200) == 0, i % 7 == 3) << name;
  }
  const struct timespec late = Modified("dest/LATE.TXT");
  EXPECT_GE(std::chrono::system_clock::time_point(std::chrono::seconds(late.tv_sec) +
                                                  std::chrono::nanoseconds(late.tv_nsec)),
            before);
}

// The destination goes away in the middle of a run (its files are moved off and it is
// removed): the next output is refused when it is created, as a create would be, not first
// accepted on a file made before and then refused as it is put in place.
TEST_P(ConfinedPathsTest, ADestinationRemovedDuringARunRefusesTheNextOutputAtItsCreate) {
  Open();
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(Extract("F" + std::to_string(i), "x"), confined::kOk);
    ASSERT_EQ(rename(dir.Host("dest/F" + std::to_string(i)).c_str(),
                     dir.Host("outside/F" + std::to_string(i)).c_str()),
              0);
  }
  if (GetParam()) {
    ASSERT_NE(dest.ready, nullptr);
    platform::AwaitReadyOutputs(dest.ready.get());  // files made ahead stand ready
  }
  ASSERT_EQ(rmdir(dir.Host("dest").c_str()), 0);
  confined::OutputFile out;
  EXPECT_EQ(confined::CreateOutput(dest, "NEXT", false, &out), confined::kCannotCreate);
  EXPECT_EQ(out.file_fd, -1);
}

// A destination that can be written but not listed (a drop box): every output is made and
// written, and no files are made ahead for it, which no look at the directory could check
// (they were dropped and made again at every output). Root lists any directory, so the run
// is done by an unprivileged child then.
TEST_P(ConfinedPathsTest, ADestinationThatCannotBeListedGetsNoFilesMadeAhead) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.Host("dest").c_str(), 0333), 0);
  // What the child found: 0 all well, 1 an output refused, 2 files made ahead, 3 no other user.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 &&
        (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
      _exit(3);
    if (confined::OpenDestination("D:\\dest\\", false, &dest) != confined::kOk) _exit(1);
    for (int i = 0; i < 40; ++i) {
      confined::OutputFile out;
      if (confined::CreateOutput(dest, "F" + std::to_string(i), false, &out) != confined::kOk)
        _exit(1);
      size_t written = 0;
      if (dos::WriteFile(out.handle, "x", 1, &written) != dos::kOk ||
          confined::CommitOutput(&out, 0, 0) != confined::kOk)
        _exit(1);
      if (dest.ready) _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(chmod(dir.Host("dest").c_str(), 0755), 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Text("dest/F39"), "x");
}

// Runs each ConfinedPathsTest twice, with false and with true, and names the runs after the way
// the output is made.
INSTANTIATE_TEST_SUITE_P(FileSystems, ConfinedPathsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "UnnamedFiles" : "NamedTemporaryFiles";
                         });

// Needs no fixture: RelativeName is given only a stored name and a flag to report whether anything
// was left out.
TEST(ConfinedNamesTest, RelativeNameDropsWhatWouldLeaveTheDestination) {
  struct Case {
    const char* stored;
    const char* relative;
    bool dropped;
  };
  // Drives, leading separators, dot components and doubled or trailing separators are dropped and
  // reported; turning a slash into a backslash is not. A double dot is left out, not resolved:
  // a\.\b\..\c becomes a\b\c, not a\c. D:.. leaves an empty name, which CreateOutput refuses as
  // kNameNotHostable.
  const Case cases[] = {
      {"DOCS\\README.TXT", "DOCS\\README.TXT", false},
      {"docs/sub/a.txt", "docs\\sub\\a.txt", false},  // either separator
      {"C:\\WINDOWS\\WIN.INI", "WINDOWS\\WIN.INI", true},
      {"\\\\server\\share", "server\\share", true},
      {"..\\..\\etc\\passwd", "etc\\passwd", true},
      {"a\\.\\b\\..\\c", "a\\b\\c", true},
      {"D:..", "", true},
      {"a\\\\b\\", "a\\b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    bool dropped = false;
    EXPECT_EQ(confined::RelativeName(c.stored, &dropped), c.relative);
    EXPECT_EQ(dropped, c.dropped);
  }
}

}  // namespace
