// WPVIEW.EXE in a real terminal: it shows a file, scrolls and gives the terminal back.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

using kez::testing::BuiltProgram;
using kez::testing::ScratchDir;

// WPVIEW.EXE in a real pseudo-terminal of 80 x 25: it takes the alternate screen, shows the
// file, scrolls on the terminal's own key sequences and gives the terminal back on Esc.
class WpviewTerminal {
 public:
  explicit WpviewTerminal(const std::string& file) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    const std::string program = BuiltProgram("WPVIEW.EXE");
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      execl(program.c_str(), "WPVIEW.EXE", file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~WpviewTerminal() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool started() const { return pid_ > 0; }

  // Reads the terminal until the text has appeared behind what was read before (or two
  // seconds passed).
  bool WaitFor(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (output_.find(text, seen_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, size_t(n));
    }
    seen_ = output_.find(text, seen_) + text.size();
    return true;
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
  }

  int Exit() {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) return -1;
      char buffer[4096];
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) output_.append(buffer, size_t(n));
    }
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return output_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string output_;
  size_t seen_ = 0;
};

TEST(WpviewTerminalTest, ShowsScrollsAndGivesTheTerminalBack) {
  ScratchDir dir;
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "Row number " + std::to_string(i) + " \xE2\x95\x94\n";
  const std::string file = dir.Write("NOTES.TXT", text);
  WpviewTerminal terminal(file);
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.WaitFor("\x1b[?1049h")) << terminal.output();
  ASSERT_TRUE(terminal.WaitFor("Row number 23")) << terminal.output();
  // The frame character of the code page reaches the terminal as the right character.
  EXPECT_NE(terminal.output().find("Row number 1 \xE2\x95\x94"), std::string::npos)
      << terminal.output().substr(0, 400);
  terminal.Type("\x1b[6~");  // Page Down
  // Only the cells that changed are sent: on the status line, the new line number.
  EXPECT_TRUE(terminal.WaitFor("Line 24")) << terminal.output();
  terminal.Type("\x1b");
  EXPECT_EQ(terminal.Exit(), 0);
  EXPECT_NE(terminal.output().rfind("\x1b[?1049l"), std::string::npos);
}

}  // namespace
