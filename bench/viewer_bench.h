// What the benchmarks that drive the viewer's commands in process share: a failure that ends
// the run, the dialogs' boxes that may never appear in a run, a panel that draws nothing, and
// the archive opened as the viewer opens it at start-up.
#pragma once

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive_reader.h"
#include "archive/archive_state.h"
#include "archive/user_dialogs.h"
#include "platform/paths.h"
#include "viewer/commands/extraction_driver.h"

namespace kez::bench {

// Ends the run with the reason, under the benchmark's own name.
[[noreturn]] inline void Fail(std::string_view what) {
  std::fprintf(stderr, "%s: %.*s\n", program_invocation_short_name, int(what.size()),
               what.data());
  std::exit(1);
}

// The boxes no run may see; each benchmark answers the questions its command asks.
class QuietDialogs : public ConsoleProgressDialogs {
 public:
  void OutOfMemoryBox() override { Fail("out of memory"); }
  int WriteErrorBox() override { Fail("write error"); }
  void FatalErrorBox() override { Fail("bad melting table"); }
  void StartupFatal(std::string_view message) override { Fail(message); }
  void Abort() override { Fail("abort"); }
};

class QuietPanel : public CommandPanel {
 public:
  void ReadingStarts(std::string_view) override {}
  void ReadingDone(const ArchiveLines&) override {}
  void Redraw() override {}
  uint16_t CursorIndex() const override { return 0; }
  void Unselected(uint32_t) override {}
  void DrawSelectionTotals() override {}
};

// The archive at host_path, open and read into the store as at the viewer's start-up.
inline void OpenArchive(const std::string& host_path, UserDialogs& dialogs, ReaderPanel& panel) {
  CloseArchive();
  g_archive = ArchiveState{};
  std::optional<std::string> dos = paths::FromHost(host_path);
  if (!dos) Fail("no DOS form for " + host_path);
  g_archive.name = *dos;
  if (!StartupOpen(dialogs)) Fail("not an archive: " + host_path);
  g_archive.dialogs_active = true;
  std::string name_buffer;
  StartupReadMembers(dialogs, panel, name_buffer);
}

}  // namespace kez::bench
