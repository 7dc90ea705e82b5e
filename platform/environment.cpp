#include "platform/environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/paths.h"
#include "platform/platform_internal.h"

extern char** environ;

namespace dos {
namespace {

// The DOS environment and the program path behind it.
struct EnvironmentState {
  std::vector<std::string> strings;
  std::string program_path;
};

EnvironmentState g_environment;

// The state of the machine that runs now, which the layer starts first if none does.
EnvironmentState& CurrentEnvironment() {
  platform::internal::Current();
  return g_environment;
}

std::string HostExecutable() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path = n > 0 ? std::string(buffer, size_t(n)) : std::string();
  // A program file replaced while it runs still names its old path, marked as deleted.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted))
    path.resize(path.size() - kDeleted.size());
  return path;
}

// Host PATH "/usr/bin:/bin" as DOS paths joined by ";". Directories without a DOS form
// are left out: a DOS program could not name them anyway.
std::string DosSearchPath(std::string_view host) {
  std::string out;
  while (!host.empty()) {
    size_t end = host.find(':');
    std::string_view entry = host.substr(0, end);
    host = end == std::string_view::npos ? std::string_view() : host.substr(end + 1);
    if (entry.empty()) continue;
    if (std::optional<std::string> dos = paths::FromHost(entry)) {
      if (!out.empty()) out += ';';
      out += *dos;
    }
  }
  return out;
}

// The search path with the running program's own directory at its end, so that the
// programs installed beside it (the viewer programs, the command processor) are found on a
// machine that was never set up for them, while a program of the same name that the user
// put earlier on the path still wins.
std::string WithOwnDirectory(std::string search_path, const std::string& program_path) {
  size_t end = program_path.find_last_of("\\:");
  if (end == std::string::npos) return search_path;
  std::string own = program_path.substr(0, program_path[end] == ':' ? end + 1 : end);
  if (own.size() == 2 && own[1] == ':') own += '\\';
  std::string_view rest = search_path;
  while (!rest.empty()) {
    size_t sep = rest.find(';');
    if (rest.substr(0, sep) == own) return search_path;
    rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
  }
  if (!search_path.empty()) search_path += ';';
  return search_path + own;
}

void StartHost(EnvironmentState* s) {
  std::string exe = HostExecutable();
  if (!exe.empty()) s->program_path = paths::FromHost(exe).value_or("");
  bool have_temp = false;
  bool have_comspec = false;
  bool have_path = false;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text = *entry;
    size_t equals = text.find('=');
    if (equals == 0 || equals == std::string_view::npos) continue;
    std::string_view name = text.substr(0, equals);
    std::string_view value = text.substr(equals + 1);
    std::string dos_value;
    if (name == "PATH") {
      dos_value = WithOwnDirectory(DosSearchPath(value), s->program_path);
      have_path = true;
    } else if (name == "TEMP" && !value.empty() && value[0] == '/') {
      dos_value = paths::FromHost(value).value_or(paths::Utf8ToCodePageLossy(value));
    } else {
      dos_value = paths::Utf8ToCodePageLossy(value);
    }
    have_temp |= name == "TEMP";
    have_comspec |= name == "COMSPEC";
    s->strings.push_back(paths::Utf8ToCodePageLossy(name) + "=" + dos_value);
  }
  if (!have_path) {
    std::string own = WithOwnDirectory("", s->program_path);
    if (!own.empty()) s->strings.push_back("PATH=" + own);
  }
  if (!have_temp) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::optional<std::string> temp = paths::FromHost(tmpdir && *tmpdir ? tmpdir : "/tmp");
    if (temp) s->strings.push_back("TEMP=" + *temp);
  }
  // The host has no command processor of its own kind; the one built beside our programs
  // serves as COMSPEC when the user named none.
  if (!have_comspec && !exe.empty()) {
    std::string command = exe.substr(0, exe.rfind('/') + 1) + "COMMAND.COM";
    struct stat st;
    if (stat(command.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (std::optional<std::string> dos = paths::FromHost(command)) {
        s->strings.push_back("COMSPEC=" + *dos);
      }
    }
  }
}

}  // namespace

const std::vector<std::string>& Environment() { return CurrentEnvironment().strings; }

std::optional<std::string> GetEnv(std::string_view name) {
  for (const std::string& entry : CurrentEnvironment().strings) {
    if (entry.size() > name.size() && entry[name.size()] == '=' &&
        std::string_view(entry).substr(0, name.size()) == name) {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

std::string ProgramPath() { return CurrentEnvironment().program_path; }

}  // namespace dos

namespace platform::internal {

void StartEnvironment(const Settings& settings) {
  dos::EnvironmentState& s = dos::g_environment;
  s = dos::EnvironmentState();
  if (settings.test) {
    s.strings = settings.machine.environment;
    s.program_path = settings.machine.program_path;
  } else {
    dos::StartHost(&s);
  }
}

}  // namespace platform::internal
