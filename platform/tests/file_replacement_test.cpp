// Replacing a file in one step: a signal at any stage leaves the old file or the new one
// and nothing else, and an exchange back puts the old file in place.
#include "platform/file_replacement.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/exit_cleanup.h"
#include "platform/machine.h"
#include "tests/support/scratch_dir.h"

namespace {

using kez::testing::ScratchDir;
using Strings = std::vector<std::string>;

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The names in the directory, links named as themselves.
Strings Names(const ScratchDir& dir) {
  Strings names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

enum class Stage { kWriting, kComplete, kSwapped, kBackupDropped };

// In a child process: the old file "A.KEZ" (behind the link "L.KEZ" when linked) is being
// replaced by "new archive" and a signal ends the program at the stage given.
int ReplaceAndSignal(const ScratchDir& dir, Stage stage, bool exchange_names, bool linked) {
  const pid_t pid = fork();
  if (pid == 0) {
    platform::TestMachine machine;
    machine.drives = {{'C', dir.path()}};
    machine.exchange_names = exchange_names;
    platform::InitTest(machine);
    platform::InstallSignalCleanup();
    replacement::File f;
    if (replacement::CreateBeside(linked ? "C:\\L.KEZ" : "C:\\A.KEZ", "~KEZ~VIE.~_~", &f) !=
        replacement::kOk)
      _exit(3);
    size_t written = 0;
    dos::WriteFile(f.handle, "new archive", 11, &written);
    if (stage != Stage::kWriting && replacement::Complete(&f) != replacement::kOk) _exit(4);
    if (stage >= Stage::kSwapped && replacement::Exchange(&f) != replacement::kOk) _exit(5);
    if (stage == Stage::kBackupDropped) replacement::DropBackup(&f);
    raise(SIGTERM);
    _exit(6);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(FileReplacementTest, ASignalAtEveryStageLeavesTheOldOrTheNewFileAndNothingElse) {
  struct Case {
    Stage stage;
    const char* left;
  };
  const Case cases[] = {{Stage::kWriting, "old archive"},
                        {Stage::kComplete, "old archive"},
                        {Stage::kSwapped, "new archive"},
                        {Stage::kBackupDropped, "new archive"}};
  for (bool exchange_names : {true, false}) {
    for (bool linked : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.stage)) +
                     (exchange_names ? " exchange" : " backup name") +
                     (linked ? " through a link" : ""));
        ScratchDir dir;
        dir.Write("A.KEZ", "old archive");
        chmod(dir.Host("A.KEZ").c_str(), 0640);
        if (linked) {
          ASSERT_EQ(symlink("A.KEZ", dir.Host("L.KEZ").c_str()), 0);
        }
        const int status = ReplaceAndSignal(dir, c.stage, exchange_names, linked);
        ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_EQ(dir.Read("A.KEZ"), Bytes(c.left));
        EXPECT_EQ(Names(dir), linked ? Strings({"A.KEZ", "L.KEZ"}) : Strings{"A.KEZ"});
        struct stat st;
        ASSERT_EQ(lstat(dir.Host("A.KEZ").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0640u);
      }
    }
  }
}

TEST(FileReplacementTest, ExchangeBackPutsTheOldFileInPlaceAndLeavesNothingElse) {
  for (bool exchange_names : {true, false}) {
    ScratchDir dir;
    dir.Write("A.KEZ", "old archive");
    platform::TestMachine machine;
    machine.drives = {{'C', dir.path()}};
    machine.exchange_names = exchange_names;
    platform::InitTest(machine);
    replacement::File f;
    ASSERT_EQ(replacement::CreateBeside("C:\\A.KEZ", "~KEZ~VIE.~_~", &f), replacement::kOk);
    size_t written = 0;
    dos::WriteFile(f.handle, "new archive", 11, &written);
    ASSERT_EQ(replacement::Complete(&f), replacement::kOk);
    ASSERT_EQ(replacement::Exchange(&f), replacement::kOk);
    EXPECT_EQ(dir.Read("A.KEZ"), Bytes("new archive"));
    EXPECT_EQ(Names(dir).size(), 2u);  // the old one waits under a name of its own
    ASSERT_EQ(replacement::ExchangeBack(&f), replacement::kOk);
    EXPECT_EQ(dir.Read("A.KEZ"), Bytes("old archive"));
    EXPECT_EQ(Names(dir), Strings{"A.KEZ"});
  }
}

}  // namespace
