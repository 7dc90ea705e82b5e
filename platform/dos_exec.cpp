#include "platform/dos_exec.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/environment.h"
#include "platform/exit_cleanup.h"
#include "platform/paths.h"
#include "platform/platform_internal.h"

extern char** environ;

namespace dos {
namespace {

bool IsRegularFile(std::string_view dos_path, bool must_be_executable) {
  std::optional<std::string> host = paths::ToHost(dos_path);
  struct stat st;
  if (!host || stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !must_be_executable || access(host->c_str(), X_OK) == 0;
}

std::string_view Extension(std::string_view name) {
  size_t start = name.find_last_of("\\/:");
  std::string_view file = name.substr(start == std::string_view::npos ? 0 : start + 1);
  size_t dot = file.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (paths::UpperCase(a[i]) != paths::UpperCase(b[i])) return false;
  }
  return true;
}

// The names a command processor tries for one program name in one directory: as written,
// with the program extensions when it has none; and, since host programs carry no
// extension, the name without ".EXE" or ".COM" in lower case.
std::optional<std::string> TryNames(const std::string& directory, std::string_view name) {
  std::string base = directory + std::string(name);
  if (IsRegularFile(base, false)) return base;
  std::string_view extension = Extension(name);
  if (extension.empty()) {
    for (const char* added : {".EXE", ".COM", ".BAT"}) {
      if (IsRegularFile(base + added, false)) return base + added;
    }
  }
  if (extension.empty() || SameIgnoringCase(extension, "EXE") ||
      SameIgnoringCase(extension, "COM")) {
    std::string bare(
        name.substr(0, extension.empty() ? name.size() : name.size() - extension.size() - 1));
    size_t start = bare.find_last_of("\\/:");
    for (size_t i = start == std::string::npos ? 0 : start + 1; i < bare.size(); ++i) {
      bare[i] = char(std::tolower(uint8_t(bare[i])));
    }
    if (IsRegularFile(directory + bare, true)) return directory + bare;
  }
  return std::nullopt;
}

// The environment of a started program: the host's, with our drive table and code page so
// that a program of this family sees the same drives.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text = *entry;
    if (text.rfind("KEZ_DRIVES=", 0) == 0 || text.rfind("KEZ_CODEPAGE=", 0) == 0) continue;
    out.emplace_back(text);
  }
  out.push_back("KEZ_DRIVES=" + platform::internal::DriveTableSetting());
  out.push_back("KEZ_CODEPAGE=" + std::to_string(platform::internal::Current().machine.codepage));
  return out;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

Error FromExecErrno(int error) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case ENOMEM: return kInsufficientMemory;
    default: return kAccessDenied;
  }
}

// The command processor built beside the running program, for a COMSPEC (or the default
// "C:\COMMAND.COM") that names no program on this host.
std::optional<std::string> StandInCommandProcessor(std::string_view program_path) {
  size_t start = program_path.find_last_of("\\/:");
  std::string_view name = program_path.substr(start == std::string_view::npos ? 0 : start + 1);
  std::optional<std::string> comspec = GetEnv("COMSPEC");
  if (!SameIgnoringCase(name, "COMMAND.COM") &&
      !(comspec && SameIgnoringCase(*comspec, program_path))) {
    return std::nullopt;
  }
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::nullopt;
  std::string own(buffer, size_t(n));
  std::string stand_in = own.substr(0, own.rfind('/') + 1) + "COMMAND.COM";
  struct stat st;
  if (stat(stand_in.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return stand_in;
}

constexpr int kTerminal = STDIN_FILENO;

// Makes the group the terminal's foreground group; SIGTTOU, which a process outside the
// foreground gets for it, is held back meanwhile.
void GiveTerminalTo(pid_t group) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  tcsetpgrp(kTerminal, group);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Waits for the program to end and returns its status. A program stopped from its
// terminal (Ctrl-Z) stops this program too, as the job the shell knows; continued, this
// program gives the terminal back to it and continues it.
int WaitForProgram(pid_t child, bool hand_over, const termios& modes) {
  int status = 0;
  for (;;) {
    if (waitpid(child, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      return status;
    }
    if (!WIFSTOPPED(status)) return status;
    termios program_modes{};
    if (hand_over) {
      tcgetattr(kTerminal, &program_modes);
      GiveTerminalTo(getpgrp());
      tcsetattr(kTerminal, TCSADRAIN, &modes);
    }
    raise(SIGTSTP);  // ignored when this program was started without job control
    if (hand_over) {
      tcsetattr(kTerminal, TCSADRAIN, &program_modes);
      GiveTerminalTo(child);
    }
    kill(-child, SIGCONT);
  }
}

}  // namespace

Error Execute(std::string_view program_path, const std::vector<std::string>& arguments,
              int* exit_code) {
  *exit_code = 0;
  std::optional<std::string> host = paths::ToHost(program_path);
  struct stat st;
  if (!host || stat(host->c_str(), &st) != 0) {
    if (std::optional<std::string> stand_in = StandInCommandProcessor(program_path)) {
      host = stand_in;
    } else if (!host) {
      return kFileNotFound;
    }
  }
  if (stat(host->c_str(), &st) != 0) return FromExecErrno(errno);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;

  // Everything the child needs is prepared before fork: between fork and exec it only
  // changes directory and replaces itself. No shell ever sees the arguments.
  std::vector<std::string> argv_strings;
  for (const std::string& a : arguments) argv_strings.push_back(*paths::CodePageToUtf8(a));
  if (argv_strings.empty()) argv_strings.push_back(*host);
  std::vector<std::string> env_strings = ChildEnvironment();
  std::vector<char*> argv = Pointers(argv_strings);
  std::vector<char*> envp = Pointers(env_strings);
  std::string directory = platform::internal::CurrentHostDirectory();

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return kInsufficientMemory;
  // While the program runs it owns the terminal: Ctrl-C and Ctrl-\ are its business.
  struct sigaction ignore = {}, old_int = {}, old_quit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  // The program runs in a process group of its own, as a shell's job: a signal that ends
  // this program ends that group with it (exit cleanup). When this program holds the
  // terminal in the foreground, the terminal is the group's while it runs and comes back
  // afterwards.
  termios modes{};
  const bool hand_over =
      isatty(kTerminal) && tcgetpgrp(kTerminal) == getpgrp() && tcgetattr(kTerminal, &modes) == 0;
  pid_t child = fork();
  if (child == 0) {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    setpgid(0, 0);
    if (hand_over) GiveTerminalTo(getpid());
    close(report[0]);
    if (chdir(directory.c_str()) != 0) {
      // The current directory vanished; the program starts where we are.
    }
    execve(host->c_str(), argv.data(), envp.data());
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  Error result = kOk;
  if (child < 0) {
    result = kInsufficientMemory;
  } else {
    setpgid(child, child);  // both sides set it: neither may run on before it holds
    if (hand_over) GiveTerminalTo(child);
    platform::SetRunningChild(child, kTerminal, hand_over ? &modes : nullptr);
    int error = 0;
    ssize_t n;
    do n = read(report[0], &error, sizeof error); while (n < 0 && errno == EINTR);
    int status = WaitForProgram(child, hand_over, modes);
    platform::ClearRunningChild();
    if (hand_over) GiveTerminalTo(getpgrp());
    if (n == sizeof error) {
      result = FromExecErrno(error);
    } else if (WIFEXITED(status)) {
      *exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      *exit_code = 128 + WTERMSIG(status);
    }
  }
  close(report[0]);
  platform::internal::DropReadAheadBlocks();
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return result;
}

namespace {

// A group that holds the user alone, as systems that give every user a group of their own
// make it: files the user lets the group write are still the user's alone.
bool IsPrivateGroup(gid_t gid) {
  const passwd* user = getpwuid(geteuid());
  const group* g = getgrgid(gid);
  if (!user || !g || std::strcmp(g->gr_name, user->pw_name) != 0 || user->pw_gid != gid)
    return false;
  for (char** member = g->gr_mem; *member; ++member) {
    if (std::strcmp(*member, user->pw_name) != 0) return false;
  }
  return true;
}

bool OthersMayWrite(const struct stat& st) {
  return (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && !IsPrivateGroup(st.st_gid));
}

}  // namespace

bool IsTrustworthy(std::string_view dos_path) {
  std::optional<std::string> host = paths::ToHost(dos_path);
  if (!host) return false;
  const uid_t user = geteuid();
  auto owned_well = [user](const struct stat& st) { return st.st_uid == user || st.st_uid == 0; };
  struct stat st;
  if (lstat(host->c_str(), &st) != 0) return false;
  // A link is judged by where it leads; the link itself cannot be changed, only replaced.
  if (S_ISLNK(st.st_mode) && stat(host->c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || !owned_well(st) || OthersMayWrite(st)) return false;
  size_t slash = host->rfind('/');
  std::string directory = slash == 0 ? "/" : host->substr(0, slash);
  struct stat dir;
  if (stat(directory.c_str(), &dir) != 0) return false;
  return owned_well(dir) && (!OthersMayWrite(dir) || (dir.st_mode & S_ISVTX));
}

std::string SearchPath(std::string_view program_name, Search where) {
  if (program_name.empty()) return "";
  bool has_path = program_name.find_first_of("\\/:") != std::string_view::npos;
  auto acceptable = [where](const std::string& found) {
    return where != Search::kPathOnly || IsTrustworthy(found);
  };
  if (has_path || where == Search::kCurrentDirectoryThenPath) {
    std::optional<std::string> here = TryNames("", program_name);
    if (here && acceptable(*here)) return *here;
  }
  if (has_path) return "";
  std::string search = GetEnv("PATH").value_or("");
  std::string_view rest = search;
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string directory(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (directory.empty()) continue;
    if (directory.back() != '\\' && directory.back() != '/' && directory.back() != ':') {
      directory += '\\';
    }
    std::optional<std::string> found = TryNames(directory, program_name);
    if (found && acceptable(*found)) return *found;
  }
  return "";
}

}  // namespace dos
