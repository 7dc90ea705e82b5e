#include "viewer/startup.h"

#include <optional>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "archive/archive_reader.h"
#include "archive/file_store.h"
#include "platform/cpu.h"
#include "platform/dos_exec.h"
#include "platform/environment.h"
#include "platform/machine.h"
#include "platform/standard_options.h"
#include "platform/paths.h"
#include "viewer/exit_paths.h"
#include "viewer/host_detection.h"
#include "viewer/main_loop.h"
#include "viewer/start_options.h"

namespace kez {

namespace {

constexpr uint16_t kHighFlags = 0xF000;

}  // namespace

// The file is no archive: it goes to the default viewer, which runs in place of KEZVIEW
// with the archive name as its only argument, and whose exit code becomes ours. The viewer
// is a host program as often as one of ours, so it gets the host form of the name: a host
// program could not open "H:\NOTE.TXT", and one of ours turns the host path back into it.
// Arguments are code page text that the start turns into the host's, so the host path is
// handed over in the code page too.
void RunDefaultViewer(const std::string& viewer, const std::string& archive_name) {
  CloseArchive();
  const std::string path = dos::SearchPath(viewer, dos::Search::kPathOnly);
  const std::optional<std::string> host = paths::ToHost(archive_name);
  const std::string argument =
      host ? paths::Utf8ToCodePage(*host).value_or(archive_name) : archive_name;
  int code = 0;
  if (path.empty() || dos::Execute(path, {viewer, argument}, &code) != dos::kOk)
    StartupFatalEnd("Can't run " + viewer);
  EndWith(code);
}


bool ProcessorIs80386() {
  const uint16_t saved = cpu::PushFlags();
  cpu::PopFlags(saved & ~kHighFlags);
  bool is_80386 = false;
  if ((cpu::PushFlags() & kHighFlags) != kHighFlags) {
    cpu::PopFlags(saved | kHighFlags);
    is_80386 = (cpu::PushFlags() & kHighFlags) != 0;
  }
  cpu::PopFlags(saved);
  return is_80386;
}

int RunViewer() {
  FileStoreInitialise();
  g_start_options = StartOptions{};
  g_host_shell = DetectHostShell();

  const std::vector<std::string>& all = platform::Arguments();
  const std::vector<std::string> arguments(all.begin() + (all.empty() ? 0 : 1), all.end());
  for (const std::string& word : arguments) {
    // The host's own two questions ("/?" is the viewer's usage option too).
    platform::StandardOption standard = platform::StandardOptionOf(word.c_str());
    if (standard == platform::StandardOption::kNone) continue;
    if (standard == platform::StandardOption::kHelp) PrintUsage(g_host_shell);
    if (standard == platform::StandardOption::kVersion) PrintVersion();
    return NormalEnd();
  }
  if (arguments.empty()) {
    PrintUsage(g_host_shell);
    return NormalEnd();
  }
  const DriveLimits limits = MachineDriveLimits();
  if (const auto dedid = dos::GetEnv("DEDID")) ParseDedid(*dedid, limits, &g_start_options);
  if (ParseCommandLine(arguments, limits, &g_start_options)) {
    PrintUsage(g_host_shell);
    return NormalEnd();
  }
  if (g_start_options.use_80386) g_start_options.use_80386 = ProcessorIs80386();
  g_start_options.archive_name = ArchiveNameToOpen(g_start_options.archive_name);
  // The CRC-32 tables need no building here: the compiler makes them.
  // Nothing is open yet, which the exit paths rely on.
  g_archive.stream = dos::kNoHandle;

  MainLoop();
  return NormalEnd();
}

}  // namespace kez
