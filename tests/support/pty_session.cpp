#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace kez::testing {
namespace {

long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The '=' must follow the name directly, so "TERM" matches "TERM=xterm" but not "TERMINFO=/x".
bool Named(const std::string& entry, const std::string& name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

// The fields of /proc/PID/stat after the program name: [0] is the state, [11] and [12] the
// user and system time.
std::vector<std::string> ProcessStat(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields;
  // The program name stands in parentheses and may itself hold spaces or ')', so splitting starts
  // after the last ')'. A process that is gone gives empty text and so no fields.
  size_t end = text.rfind(')');
  if (end == std::string::npos) return fields;
  std::istringstream stream(text.substr(end + 1));
  for (std::string field; stream >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

PtySession::~PtySession() {
  // Once ended_ is set, pid_ has been reaped and its number may belong to another process, so
  // nothing is signalled then.
  if (pid_ > 0 && !ended_) {
    if (program_ > 0) kill(program_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

bool PtySession::Start(const std::string& program_path, const std::vector<std::string>& arguments,
                       const PtyOptions& options) {
  screen_ = TerminalScreen(options.columns, options.rows, options.kitty_protocol);
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
  const char* slave_name = ptsname(master_);
  if (!slave_name) return false;
  std::string slave = slave_name;
  winsize size{};
  size.ws_col = uint16_t(options.columns);
  size.ws_row = uint16_t(options.rows);
  // Set before the fork, so the program finds the right size at its first query.
  ioctl(master_, TIOCSWINSZ, &size);
  tcgetattr(master_, &start_modes_);

  std::vector<std::string> env;
  bool has_term = false;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // The caller's own terminal settings must not reach the program; TERM comes from options.add
    // or the default below.
    bool drop = Named(entry, "TERM") || Named(entry, "COLORTERM");
    for (const std::string& name : options.unset) drop = drop || Named(entry, name);
    if (!drop) env.push_back(entry);
  }
  for (const std::string& entry : options.add) {
    has_term = has_term || Named(entry, "TERM");
    env.push_back(entry);
  }
  if (!has_term) env.push_back("TERM=xterm-256color");
  std::vector<std::string> args = {program_path};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv, envp;
  // The pointers refer into the strings of args and env, so both vectors must be complete before
  // this and stay unchanged until execve.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child is a session leader with the terminal, and starts the program in a process
  // group of its own in the foreground, as a shell does: only then can Ctrl-Z stop it (a
  // process group without such a parent would be orphaned, and stop signals are dropped).
  int report[2];
  if (pipe(report) != 0) return false;
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    close(report[0]);
    // TIOCSCTTY below works only for a session leader that has no controlling terminal yet.
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0) _exit(126);
    ioctl(fd, TIOCSCTTY, 0);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (fd > 2) close(fd);
    close(master_);
    // Blocked and ignored signals survive execve, so settings inherited from the test runner would
    // otherwise change how the program reacts.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE, SIGQUIT}) {
      signal(number, SIG_DFL);
    }
    signal(SIGTTOU, SIG_IGN);
    pid_t program = fork();
    if (program < 0) _exit(126);
    if (program == 0) {
      close(report[1]);
      // Parent and child both set the group and the foreground, so it is in place whichever runs
      // first.
      setpgid(0, 0);
      tcsetpgrp(0, getpid());
      signal(SIGTTOU, SIG_DFL);
      if (chdir(options.directory.c_str()) != 0) _exit(126);
      execve(program_path.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    setpgid(program, program);
    tcsetpgrp(0, program);
    (void)!write(report[1], &program, sizeof program);
    close(report[1]);
    // Stand in for the shell: end as the program ended.
    int status = 0;
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    signal(WTERMSIG(status), SIG_DFL);
    struct rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    kill(getpid(), WTERMSIG(status));
    _exit(126);
  }
  close(report[1]);
  if (read(report[0], &program_, sizeof program_) != ssize_t(sizeof program_)) program_ = -1;
  close(report[0]);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return program_ > 0;
}

void PtySession::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    // The master is non-blocking, so a full input queue shows as EAGAIN; the poll waits for room
    // in steps of at most 100 ms.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd fd{master_, POLLOUT, 0};
      poll(&fd, 1, 100);
      continue;
    }
    if (n <= 0) return;
    bytes.remove_prefix(size_t(n));
  }
}

// Does one poll and at most one read of 8192 bytes. False means timeout, error or hang-up alike,
// so callers keep their own deadlines.
bool PtySession::ReadSome(int timeout_ms) {
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return false;
  char buffer[8192];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  std::string_view bytes(buffer, size_t(n));
  output_.append(bytes);
  screen_.Feed(bytes);
  std::string answers = screen_.TakeAnswers();
  // A program may query the terminal and wait for the reply, so answers go out before the next
  // read.
  if (!answers.empty()) Send(answers);
  return true;
}

bool PtySession::WaitFor(const std::function<bool(const TerminalScreen&)>& condition,
                         int timeout_ms) {
  long until = NowMs() + timeout_ms;
  while (!condition(screen_)) {
    long left = until - NowMs();
    if (left <= 0) return false;
    ReadSome(int(std::min(left, 50L)));
  }
  return true;
}

bool PtySession::WaitForText(std::string_view text, int timeout_ms) {
  return WaitFor([&](const TerminalScreen& s) { return s.Find(text); }, timeout_ms);
}

void PtySession::Pump(int milliseconds) {
  long until = NowMs() + milliseconds;
  for (long left = milliseconds; left > 0; left = until - NowMs()) ReadSome(int(left));
}

void PtySession::Resize(int columns, int rows) {
  winsize size{};
  size.ws_col = uint16_t(columns);
  size.ws_row = uint16_t(rows);
  // The model changes size first, so that what the program redraws after SIGWINCH is fed to a
  // screen of the new size.
  screen_.Resize(columns, rows);
  ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the foreground group
}

void PtySession::Signal(int number) {
  if (program_ > 0 && !ended_) kill(program_, number);
}

int PtySession::Wait(int timeout_ms) {
  long until = NowMs() + timeout_ms;
  while (!ended_) {
    // Polls without blocking and reads in between, because a program with a full terminal queue
    // would block on its writes and never end.
    pid_t done = waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) {
      ended_ = true;
      break;
    }
    if (NowMs() >= until) {
      if (program_ > 0) kill(program_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      ended_ = true;
      return -1;
    }
    ReadSome(20);
  }
  // Output can still be queued after the end; this takes it in until nothing more is ready.
  while (ReadSome(0)) {
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

bool PtySession::WaitStopped(int timeout_ms) {
  long until = NowMs() + timeout_ms;
  while (NowMs() < until) {
    std::vector<std::string> stat = ProcessStat(program_);
    // Reading goes on between checks, so the screen also gets what the program writes just before
    // it stops.
    if (!stat.empty() && stat[0] == "T") return true;
    ReadSome(20);
  }
  return false;
}

void PtySession::Continue() { Signal(SIGCONT); }

long PtySession::CpuTicks() const {
  std::vector<std::string> stat = ProcessStat(program_);
  // Index 12 is the last one used, so at least 13 fields are needed.
  if (stat.size() < 13) return -1;
  return std::stol(stat[11]) + std::stol(stat[12]);
}

std::string PtySession::ModeProblems() const {
  std::string problems;
  termios now{};
  if (tcgetattr(master_, &now) != 0) return "the terminal's modes cannot be read";
  if (now.c_lflag != start_modes_.c_lflag) problems += "local modes differ; ";
  if (now.c_iflag != start_modes_.c_iflag) problems += "input modes differ; ";
  if (now.c_oflag != start_modes_.c_oflag) problems += "output modes differ; ";
  if (std::memcmp(now.c_cc, start_modes_.c_cc, sizeof now.c_cc) != 0) {
    problems += "control characters differ; ";
  }
  if (screen_.alternate_screen()) problems += "still on the alternate screen; ";
  if (!screen_.cursor_visible()) problems += "cursor hidden; ";
  for (int mode : {1000, 1002, 1003, 1006}) {
    if (screen_.Mode(mode)) problems += "mouse mode " + std::to_string(mode) + " on; ";
  }
  if (screen_.Mode(2004)) problems += "bracketed paste on; ";
  if (screen_.application_keypad()) problems += "keypad in application mode; ";
  if (screen_.kitty_depth_main() != 0) problems += "keyboard protocol pushed; ";
  return problems;
}

namespace terminal_keys {

std::string Function(int number, bool shifted) {
  // The codes skip 16: F5 is 15 and F6 is 17, so Function(6, true) gives ESC [17;2~.
  static constexpr int kCodes[10] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21};
  if (number < 1 || number > 10) return "";
  std::string code = std::to_string(kCodes[number - 1]);
  return "\x1b[" + code + (shifted ? ";2~" : "~");
}

namespace {
// Cells count from 0 here but from 1 in the report: a left press at column 0, row 0 becomes ESC
// [<0;1;1M. The final letter tells press (M) from release (m).
std::string MouseReport(int code, int column, int row, char final) {
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(column + 1) + ";" +
         std::to_string(row + 1) + final;
}
}  // namespace

std::string MousePress(int column, int row, int button) {
  return MouseReport(button, column, row, 'M');
}
std::string MouseRelease(int column, int row, int button) {
  return MouseReport(button, column, row, 'm');
}
std::string MouseMove(int column, int row, int button) {
  // 32 marks motion and is added to the button: 32 for a drag with the left button, 35 for a move
  // with none held.
  return MouseReport(32 + button, column, row, 'M');
}

}  // namespace terminal_keys
}  // namespace kez::testing
