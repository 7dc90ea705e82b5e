/*
 * Connects the F1 help window to an external viewer for the manual. HelpKey redraws the screen
 * before going on to ShowManual, which settles the manual's path first and looks for the viewer
 * only once that file is there.
 */
#include "viewer/commands/manual.h"

#include "platform/dos_exec.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "viewer/commands/run_program.h"
#include "viewer/ui/help.h"
#include "viewer/ui/panel.h"
#include "viewer/ui/screen_dialogs.h"

namespace kez {
namespace {

constexpr std::string_view kManualName = "KEZVIEW.DOC";
constexpr std::string_view kManualViewer = "WPVIEW.EXE";

bool IsFile(const std::string& path) {
  uint16_t attributes = 0;
  return dos::GetFileAttributes(path, &attributes) == dos::kOk &&
         !(attributes & (dos::kDirectory | dos::kVolumeLabel));
}

}  // namespace

std::string ManualPath() {
  const std::string program = dos::ProgramPath();
  // The cut falls behind the last separator: C:\KEZ\KEZVIEW.EXE gives C:\KEZ\KEZVIEW.DOC. Without
  // a separator the bare file name is left.
  const size_t end = program.find_last_of("\\:");
  return (end == std::string::npos ? std::string() : program.substr(0, end + 1)) +
         std::string(kManualName);
}

void ShowManual(UserDialogs& dialogs, ReaderPanel& panel) {
  const std::string manual = ManualPath();
  if (!IsFile(manual)) {
    dialogs.MessageBox(5, "Manual", {"The manual is not beside the program:", manual}, {"  OK"}, 1,
                       1);
    return;
  }
  const std::string viewer = dos::SearchPath(kManualViewer, dos::Search::kPathOnly);
  // An empty search result skips RunProgram, so both failures end in the same box.
  if (viewer.empty() || !RunProgram(viewer, manual, panel)) {
    dialogs.MessageBox(5, "Manual", {"No viewer program found for", manual}, {"  OK"}, 1, 1);
    return;
  }
}

void HelpKey() {
  const bool manual = ShowHelp();
  RedrawScreen();
  if (manual) ShowManual(TheScreenDialogs(), TheScreenPanel());
}

}  // namespace kez
