// MIDGESFX: turns an installation program into an installation routine file (".SFX") for
// the Midge module, with the help of the outside archiver KEZ.EXE.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/layout.h"
#include "codec/crc32.h"
#include "platform/standard_options.h"
#include "sfx/image_facts.h"

extern char** environ;

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitArchiver = 2;
constexpr int kExitArchive = 3;
constexpr int kExitOutput = 4;
constexpr int kExitKezLeft = 255;

using Bytes = std::vector<uint8_t>;

using kez::Get16;
using kez::Get32;
void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool IsRunnable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0 &&
         !(st.st_mode & S_IWOTH) && (st.st_uid == 0 || st.st_uid == geteuid());
}

// KEZ.EXE along PATH, then in this program's own directory; never in the working directory
// first, where anyone may have put a program of that name.
std::string FindArchiver() {
  std::vector<std::string> dirs;
  if (const char* path = getenv("PATH")) {
    std::string p = path;
    size_t at = 0;
    while (at <= p.size()) {
      size_t end = p.find(':', at);
      if (end == std::string::npos) end = p.size();
      std::string dir = p.substr(at, end - at);
      if (!dir.empty() && dir[0] == '/') dirs.push_back(dir);
      at = end + 1;
    }
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string s(self, size_t(n));
    dirs.push_back(s.substr(0, s.rfind('/')));
  }
  for (const std::string& dir : dirs) {
    for (const char* name : {"KEZ.EXE", "kez"}) {
      std::string candidate = dir + "/" + name;
      if (IsRunnable(candidate)) return candidate;
    }
  }
  return "";
}

// A file name as the archiver's command line can only take as a name: a word that begins
// with "-", or with "/" and holds no second "/", would be one of its switches there.
std::string AsName(const std::string& path) {
  if (!path.empty() && path[0] == '-') return "./" + path;
  if (!path.empty() && path[0] == '/' && path.find('/', 1) == std::string::npos)
    return "/." + path;
  return path;
}

// The archiver while it runs: a signal that ends the converter ends it first, so that the
// work directory it writes into can go.
volatile pid_t g_archiver = 0;

// Runs the archiver and waits; false when it could not be started.
bool RunArchiver(const std::string& program, const std::string& archive,
                 const std::string& input, int* status) {
  std::vector<std::string> words = {"KEZ.EXE", "a", "/jm", AsName(archive), AsName(input)};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    execve(program.c_str(), argv.data(), environ);
    _exit(127);
  }
  g_archiver = child;
  bool waited = waitpid(child, status, 0) == child;
  g_archiver = 0;
  if (!waited) return false;
  return !(WIFEXITED(*status) && WEXITSTATUS(*status) == 127);
}

bool ReadFile(const std::string& path, Bytes* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t piece[65536];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) out->insert(out->end(), piece, piece + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Walks the archive to the first member's packed data, as the format lays it out; the
// sizes and the method are checked, since Midge can only take methods 1 to 3 and 16-bit
// sizes. Returns an empty string, or what is wrong.
std::string TakeFirstMember(const Bytes& a, Bytes* frame) {
  size_t at = 0;
  auto need = [&](size_t n) { return at + n <= a.size(); };
  auto skip_extended = [&]() {
    for (;;) {
      if (!need(2)) return false;
      uint16_t s = Get16(&a[at]);
      at += 2;
      if (s == 0) return true;
      if (!need(size_t(s) + 4)) return false;
      at += size_t(s) + 4;
    }
  };
  const char* broken = "the archive KEZ.EXE left is not laid out as expected";
  if (!need(4) || Get16(&a[0]) != kez::kHeaderId) return broken;
  at = 4 + size_t(Get16(&a[2])) + 4;
  if (!need(0) || !skip_extended() || !need(4) || Get16(&a[at]) != kez::kHeaderId) return broken;
  uint16_t m = Get16(&a[at + 2]);
  if (m < kez::kStandardFirstHeaderSize || !need(4 + size_t(m) + 4)) return broken;
  const uint8_t* h = &a[at + 4];
  uint8_t method = h[kez::field::kMethod];
  uint32_t packed = Get32(h + kez::field::kCompressedSize);
  uint32_t original = Get32(h + kez::field::kOriginalSize);
  uint32_t crc = Get32(h + kez::field::kFileCrc);
  at += 4 + size_t(m) + 4;
  if (!skip_extended()) return broken;
  if (method < kez::kMethodMost || method > kez::kMethodFaster)
    return "the installation program was not packed with methods 1 to 3";
  // The frame stores the packed size plus its ten bytes of tag in 16 bits too.
  if (packed > 0xFFFF - 10 || original >= 65536)
    return "the installation program is too large (65,536 bytes or more)";
  if (!need(packed)) return broken;
  Bytes& f = *frame;
  f.assign({'M', 'S', 'F', 'X'});
  Put16(f, original);
  Put16(f, packed);
  Put32(f, crc);
  Put16(f, packed + 10);
  size_t tag_at = f.size();
  f.insert(f.end(), sfx::kSfxTag, sfx::kSfxTag + sizeof sfx::kSfxTag);
  f.insert(f.end(), a.begin() + long(at), a.begin() + long(at + packed));
  Put32(f, kez::Crc32(&f[tag_at], f.size() - tag_at));
  return "";
}

// Written beside the final name and renamed when complete: no partial ".SFX" is left.
bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::string work = path + ".~" + std::to_string(getpid()) + "~";
  FILE* f = std::fopen(work.c_str(), "wbx");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(work.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(work.c_str());
  return ok;
}

int Fail(int code, const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error: %s\n", text.c_str());
  return code;
}

// The intermediate archive is the converter's own: it lies in a directory made for this run
// alone (mkdtemp in TMPDIR), never beside the user's files, so that no file of the user's
// is replaced or deleted and two runs never meet. The directory and what is in it go on
// every way out, a signal included.
struct WorkDirectory {
  char dir[4096] = {};
  char archive[4200] = {};
};

WorkDirectory g_work;

void RemoveWork() {
  if (g_work.archive[0]) unlink(g_work.archive);
  if (g_work.dir[0]) rmdir(g_work.dir);
}

void RemoveWorkAndEnd(int signal_number) {
  if (pid_t child = g_archiver; child > 0) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  RemoveWork();
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

bool MakeWorkDirectory(const std::string& archive_name) {
  const char* tmp = getenv("TMPDIR");
  if (!tmp || tmp[0] != '/') tmp = "/tmp";
  std::snprintf(g_work.dir, sizeof g_work.dir, "%s/midgesfx.XXXXXX", tmp);
  if (!mkdtemp(g_work.dir)) {
    g_work.dir[0] = 0;
    return false;
  }
  std::snprintf(g_work.archive, sizeof g_work.archive, "%s/%s", g_work.dir, archive_name.c_str());
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(s, RemoveWorkAndEnd);
  return true;
}

void Usage() {
  std::printf(
      "Usage: MIDGESFX install.exe\n"
      "where install.exe is the name of the executable installation routine.\n"
      "As output will be created install.sfx file.\n\n");
}

int Convert(const char* argument) {
  // The base name ends at the first "." of the file-name part, never inside a directory.
  std::string arg = argument;
  size_t name_at = arg.find_last_of("/\\");
  name_at = name_at == std::string::npos ? 0 : name_at + 1;
  size_t dot = arg.find('.', name_at);
  std::string base = arg.substr(0, dot);
  std::string program = base + ".EXE", output = base + ".SFX";
  if (!Exists(program) && Exists(base + ".exe")) program = base + ".exe";
  if (!Exists(program)) return Fail(kExitArchiver, "cannot find " + program);

  std::string archiver = FindArchiver();
  if (archiver.empty()) return Fail(kExitArchiver, "KEZ.EXE not found along PATH");
  if (!MakeWorkDirectory(base.substr(name_at) + ".KEZ"))
    return Fail(kExitArchiver, "cannot make a temporary directory");
  std::string archive = g_work.archive;
  int status = 0;
  if (!RunArchiver(archiver, archive, program, &status))
    return Fail(kExitArchiver, "KEZ.EXE could not be started");
  Bytes packed_archive;
  if (!ReadFile(archive, &packed_archive)) {
    return Fail(kExitArchive, "KEZ.EXE left no archive" +
                                  std::string(status ? " and ended with an error" : "") +
                                  (WIFEXITED(status) ? "" : " (it was stopped)"));
  }
  Bytes frame;
  std::string wrong = TakeFirstMember(packed_archive, &frame);
  if (!wrong.empty()) return Fail(kExitArchive, wrong);
  if (!WriteFile(output, frame)) return Fail(kExitOutput, "cannot write " + output);
  return std::remove(archive.c_str()) == 0 ? 0 : kExitKezLeft;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("MidgeSFX 1.1\nInstallation routine convertor\n\n");
  switch (platform::FindStandardOption(argc, argv)) {
    case platform::StandardOption::kHelp:
      Usage();
      return 0;
    case platform::StandardOption::kVersion:
      return 0;  // the banner above names the program and its version
    case platform::StandardOption::kNone:
      break;
  }
  if (argc < 2) {
    Usage();
    return kExitUsage;
  }
  // "--" ends the switches: the name behind it is a name whatever it begins with.
  const bool marked = std::strcmp(argv[1], "--") == 0;
  if (marked && argc < 3) {
    Usage();
    return kExitUsage;
  }
  int code = Convert(argv[marked ? 2 : 1]);
  RemoveWork();
  return code;
}
