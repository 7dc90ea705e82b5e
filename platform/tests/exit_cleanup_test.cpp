// Cleanup on every way out: a signal removes the registered files and keeps its status,
// an ignored SIGINT stays ignored, the restorers run.
#include "platform/exit_cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/confined_paths.h"
#include "platform/machine.h"
#include "tests/support/scratch_dir.h"

namespace {

using kez::testing::ScratchDir;

bool restorer_ran = false;
// Calls only dup, write and close, which POSIX allows inside a signal handler.
void MarkRestored() {
  // Leaves a trace the parent can see: the restorer runs before the files go.
  static const char kNote[] = "restored";
  // Descriptor 3 is the pipe end that the last test puts there; if it is not open, dup fails and
  // no note is written.
  int fd = dup(3);
  if (fd >= 0) {
    (void)!write(fd, kNote, sizeof kNote - 1);
    close(fd);
  }
  restorer_ran = true;
}

// Runs body in a child process that ends by a signal, and returns how it ended.
template <typename Body>
int RunChild(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    // A body that returns, also by a failed ASSERT inside it, ends as a normal exit with 0, which
    // the parent's WIFSIGNALED check catches. _exit runs no destructors for the objects copied
    // from the parent.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(ExitCleanupTest, SignalRemovesRegisteredFilesButNotForgottenOnesAndKeepsItsStatus) {
  for (int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    ScratchDir dir;
    std::string half = dir.Write("HALF.TMP", "partial");
    std::string done = dir.Write("DONE.TXT", "complete");
    dir.Write("HERE.TMP", "named from the working directory");
    // A directory registered before the file in it still goes: files are removed first.
    dir.Write("VIEW/SHOWN.TXT", "extracted");
    dir.Write("KEPT/OTHER.TXT", "not registered");
    int status = RunChild([&] {
      if (chdir(dir.path().c_str()) != 0) _exit(1);
      ASSERT_GE(platform::RegisterTemporaryFileAt(AT_FDCWD, "HERE.TMP"), 0);
      platform::TestMachine machine;
      machine.drives = {{'C', "/"}, {'D', dir.path()}};
      platform::InitTest(machine);
      platform::InstallSignalCleanup();
      ASSERT_GE(platform::RegisterTemporaryDirectory("D:\\VIEW"), 0);
      ASSERT_GE(platform::RegisterTemporaryDirectory("D:\\KEPT"), 0);
      ASSERT_GE(platform::RegisterTemporaryFile("D:\\VIEW\\SHOWN.TXT"), 0);
      ASSERT_GE(platform::RegisterTemporaryFile("D:\\HALF.TMP"), 0);
      int token = platform::RegisterTemporaryFile("D:\\DONE.TXT");
      platform::ForgetTemporaryFile(token);
      raise(number);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << number;
    EXPECT_EQ(WTERMSIG(status), number);
    EXPECT_FALSE(dir.Exists("HALF.TMP")) << number;
    EXPECT_FALSE(dir.Exists("HERE.TMP")) << number;
    EXPECT_TRUE(dir.Exists("DONE.TXT")) << number;
    EXPECT_FALSE(dir.Exists("VIEW")) << number;
    EXPECT_TRUE(dir.Exists("KEPT/OTHER.TXT")) << number;  // a directory not empty stays
  }
}

TEST(ExitCleanupTest, ASignalRemovesTheTemporaryFileOfAConfinedOutput) {
  for (bool unnamed_files : {false, true}) {
    SCOPED_TRACE(unnamed_files ? "unnamed files" : "named temporary files");
    ScratchDir dir;
    dir.Write("dest/KEEP.TXT", "old");
    int status = RunChild([&] {
      platform::TestMachine machine;
      machine.drives = {{'C', "/"}, {'D', dir.path()}};
      machine.unnamed_files = unnamed_files;
      platform::InitTest(machine);
      platform::InstallSignalCleanup();
      confined::Destination dest;
      // Both outputs are still unfinished when the signal comes.
      confined::OutputFile out, replacing;
      // The first output also makes the directories deep and er; the second is to replace
      // KEEP.TXT, named in another case.
      if (confined::OpenDestination("D:\\dest", false, &dest) != confined::kOk ||
          confined::CreateOutput(dest, "deep\\er\\NEW.TXT", false, &out) != confined::kOk ||
          confined::CreateOutput(dest, "keep.txt", true, &replacing) != confined::kOk) {
        _exit(1);
      }
      raise(SIGTERM);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // The half-made outputs are gone; the old file and the directories stay as they are.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"dest", "dest/KEEP.TXT", "dest/deep",
                                                    "dest/deep/er"}));
  }
}

TEST(ExitCleanupTest, ASignalIgnoredByTheStarterStaysIgnored) {
  // As under nohup: the program was started with SIGHUP ignored and must outlive it.
  int status = RunChild([] {
    // Must come before InstallSignalCleanup, which has to find the signal already ignored.
    signal(SIGHUP, SIG_IGN);
    platform::InstallSignalCleanup();
    raise(SIGHUP);
    // 7 differs from the 0 of RunChild, so it proves that the child got past raise.
    _exit(7);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(ExitCleanupTest, IgnoredInterruptKeepsTheProgramRunningAndRestorersRunOnTheEnd) {
  ScratchDir dir;
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  int status = RunChild([&] {
    // The restorer takes no argument, so the pipe has to be at a number it knows.
    dup2(pipe_ends[1], 3);
    platform::InstallSignalCleanup();
    platform::AddSignalRestorer(MarkRestored);
    platform::SetInterruptPolicy(platform::InterruptPolicy::kIgnore);
    raise(SIGINT);  // ignored: the child goes on
    (void)!write(3, "alive ", 6);
    raise(SIGTERM);
  });
  // With the write end closed here too, read returns 0 instead of blocking when the child wrote
  // nothing.
  close(pipe_ends[1]);
  char buffer[64] = {};
  // The child has ended, so one read gets both writes: 6 bytes and then 8.
  ssize_t got = read(pipe_ends[0], buffer, sizeof buffer - 1);
  close(pipe_ends[0]);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(std::string(buffer, got > 0 ? size_t(got) : 0), "alive restored");
}

}  // namespace
