#include "platform/exit_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>

#include "platform/paths.h"

namespace platform {
namespace {

constexpr int kSlots = 64;
constexpr int kPathBytes = 4096;
constexpr int kRestorers = 8;

// A slot is in use while its flag is set; the handler reads only slots whose path is
// complete, so registration writes the path first and sets the flag last.
struct Slot {
  std::atomic<bool> used{false};
  bool directory = false;  // an empty directory to remove after the files
  int dir_fd = AT_FDCWD;  // the path is relative to it (or to the working directory)
  char path[kPathBytes] = {};
};

struct RunningChild {
  std::atomic<pid_t> pid{0};  // also its process group
  int terminal_fd = -1;
  termios modes{};
};

struct CleanupState {
  Slot slots[kSlots];
  RunningChild child;
  std::atomic<void (*)()> restorers[kRestorers] = {};
  std::atomic<int> restorer_count{0};
  std::atomic<bool> installed{false};
  std::atomic<bool> ending{false};
  std::atomic<InterruptPolicy> interrupt_policy{InterruptPolicy::kEnd};
};

CleanupState& State() {
  static CleanupState state;
  return state;
}

// Async-signal-safe: ends the running child's group and takes the terminal back.
void EndRunningChild(RunningChild& child) {
  pid_t pid = child.pid.exchange(0);
  if (pid <= 0) return;
  kill(-pid, SIGHUP);
  kill(-pid, SIGCONT);  // a stopped program hears it only once it runs
  // A second for it to end, then whatever of the group holds out is killed (and a moment
  // given for that, so that it has left the terminal before this program does).
  for (int wait = 0; wait < 150 && waitpid(pid, nullptr, WNOHANG) == 0; ++wait) {
    if (wait == 100) kill(-pid, SIGKILL);
    timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  kill(-pid, SIGKILL);
  if (child.terminal_fd < 0) return;
  // Back to this program's group, in the modes from before; SIGTTOU must not stop it here.
  struct sigaction ignore, old;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTTOU, &ignore, &old);
  tcsetpgrp(child.terminal_fd, getpgrp());
  tcsetattr(child.terminal_fd, TCSANOW, &child.modes);
  sigaction(SIGTTOU, &old, nullptr);
}

void RunCleanup() {
  CleanupState& s = State();
  EndRunningChild(s.child);
  int restorers = s.restorer_count.load();
  for (int i = 0; i < restorers && i < kRestorers; ++i) {
    if (auto restore = s.restorers[i].load()) restore();
  }
  // Files first: a registered directory may hold registered files.
  for (bool directories : {false, true}) {
    for (Slot& slot : s.slots) {
      if (!slot.used.load() || slot.directory != directories) continue;
      unlinkat(slot.dir_fd, slot.path, directories ? AT_REMOVEDIR : 0);
    }
  }
}

void OnSignal(int number) {
  CleanupState& s = State();
  if (number == SIGINT && s.interrupt_policy.load() == InterruptPolicy::kIgnore) return;
  // A second signal during the cleanup must not run it twice.
  if (!s.ending.exchange(true)) RunCleanup();
  // End with the signal's usual status (and a core dump where the host makes one).
  signal(number, SIG_DFL);
  raise(number);
}

}  // namespace

namespace {

int Register(int dir_fd, std::string_view host, bool directory = false) {
  if (host.empty() || host.size() >= size_t(kPathBytes)) return -1;
  CleanupState& s = State();
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = s.slots[i];
    if (slot.used.load()) continue;
    std::memcpy(slot.path, host.data(), host.size());
    slot.path[host.size()] = '\0';
    slot.dir_fd = dir_fd;
    slot.directory = directory;
    slot.used.store(true);
    return i;
  }
  return -1;
}

}  // namespace

int RegisterTemporaryFile(std::string_view dos_path) {
  std::optional<std::string> host = paths::ToHost(dos_path);
  return host ? Register(AT_FDCWD, *host) : -1;
}

int RegisterTemporaryFileAt(int dir_fd, std::string_view host_name) {
  return dir_fd < 0 && dir_fd != AT_FDCWD ? -1 : Register(dir_fd, host_name);
}

int RegisterTemporaryDirectory(std::string_view dos_path) {
  std::optional<std::string> host = paths::ToHost(dos_path);
  return host ? Register(AT_FDCWD, *host, true) : -1;
}

void ForgetTemporaryFile(int token) {
  if (token < 0 || token >= kSlots) return;
  State().slots[token].used.store(false);
}

void SetRunningChild(pid_t pid, int terminal_fd, const termios* modes) {
  RunningChild& child = State().child;
  child.terminal_fd = modes ? terminal_fd : -1;
  if (modes) child.modes = *modes;
  child.pid.store(pid);
}

void ClearRunningChild() { State().child.pid.store(0); }

void AddSignalRestorer(void (*restore)()) {
  CleanupState& s = State();
  int index = s.restorer_count.load();
  if (index >= kRestorers) return;
  s.restorers[index].store(restore);
  s.restorer_count.store(index + 1);
}

void SetInterruptPolicy(InterruptPolicy policy) { State().interrupt_policy.store(policy); }

void InstallSignalCleanup() {
  CleanupState& s = State();
  if (s.installed.exchange(true)) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;  // an ignored Ctrl-C must not break a blocking call
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    // A signal the program was started with ignored (nohup, a background job of a shell
    // without job control) stays ignored: that was the starter's wish.
    struct sigaction old;
    if (sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(number, &action, nullptr);
  }
}

}  // namespace platform
