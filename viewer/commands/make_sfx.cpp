#include "viewer/commands/make_sfx.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "archive/archive_state.h"
#include "archive/decoding.h"
#include "archive/file_store.h"
#include "archive/format.h"
#include "platform/dos_files.h"
#include "platform/paths.h"
#include "viewer/commands/install_routine.h"
#include "viewer/commands/sfx_module.h"
#include "viewer/commands/sfx_writer.h"

namespace kez {

SfxState g_sfx;

namespace {

constexpr std::string_view kTitle = "Make/Remove SFX";

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (paths::UpperCase(a[i]) != paths::UpperCase(b[i])) return false;
  return true;
}

// Whether a file (or a link, or anything else) stands under the name.
bool OutputExists(const std::string& name) {
  uint16_t attributes = 0;
  return dos::GetFileAttributes(name, &attributes) == dos::kOk;
}

std::unique_ptr<uint8_t[]> TakeBuffer() {
  if (kSfxBufferSize > g_sfx.memory_limit) return nullptr;
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kSfxBufferSize]);
}

void Crippled(UserDialogs& dialogs) {
  dialogs.MessageBox(5, "Make SFX", {"KEZVIEW.EXE has changed, SFX's are crippled."},
                     {"Cancel"}, 1, 1);
}

// The chooser with this build's modules; 0 when the user cancelled.
int ChooseModule(const ModuleChooser& choose) {
  std::string lines[kSfxModuleCount];
  std::string_view views[kSfxModuleCount];
  for (int i = 0; i < kSfxModuleCount; ++i) {
    lines[i] = ModuleChooserLine(i + 1);
    views[i] = lines[i];
  }
  const int module = choose(TextLines(views, kSfxModuleCount));
  return module >= 1 && module <= kSfxModuleCount ? module : 0;
}

// The modules decode methods 0 to 3 only: a made file with a member of method 4 would stop
// at it with a header error. The first such member's name, if there is one.
std::optional<std::string> MemberOfMethod4() {
  for (uint16_t i = 0; i < g_archive.member_count; ++i) {
    const FileEntry* e = RecordAddress(i);
    if (e && e->method == kMethodFastest) return std::string(e->short_name);
  }
  return std::nullopt;
}

}  // namespace

std::string SfxOutputName(std::string_view path, std::string_view extension) {
  const size_t name = path.find_last_of("\\/:");
  const size_t name_start = name == std::string_view::npos ? 0 : name + 1;
  const size_t dot = path.rfind('.');
  const bool has_dot = dot != std::string_view::npos && dot >= name_start;
  const std::string_view base = has_dot ? path.substr(0, dot) : path;
  if (has_dot && SameIgnoringCase(path.substr(dot + 1), extension)) return std::string();
  std::string out(base);
  out += '.';
  out += extension;
  return out;
}

namespace {

// Making or removing, as the archive's prefix says; false when the user said no.
bool ChooseDirection(UserDialogs& dialogs, const ModuleChooser& choose, SfxWork& work) {
  if (g_archive.start_offset != 0) {
    return dialogs.MessageBox(5, "Remove SFX", {"Confirm Removing of the SFX module"},
                              {"  OK", "Cancel"}, 2, 1) == 1;
  }
  if (const std::optional<std::string> name = MemberOfMethod4()) {
    dialogs.MessageBox(5, "Make SFX", {"Not a valid SFX method (fastest, m4)", *name},
                       {"Cancel"}, 1, 1);
    return false;
  }
  work.module = ChooseModule(choose);
  return work.module != 0;
}

// The output's name, the buffer and the overwrite question; false ends the command.
bool PrepareOutput(UserDialogs& dialogs, CommandPanel& panel, SfxWork& work) {
  work.output = SfxOutputName(g_archive.name, work.module != 0 ? "EXE" : "KEZ");
  if (work.output.empty()) {
    dialogs.MessageBox(5, kTitle, {"Your archive already has .EXE/.KEZ extension"}, {"  OK"}, 1,
                       1);
    return false;
  }
  work.buffer = TakeBuffer();
  if (!work.buffer) {
    dialogs.OutOfMemoryBox();
    return false;
  }
  if (OutputExists(work.output)) {
    if (dialogs.MessageBox(5, kTitle, {"Overwrite output file?"}, {" Yes", "  No"}, 2, 1) != 1)
      return false;
    panel.Redraw();
  }
  return true;
}

// The module in the buffer and, for Midge, the routine with its facts in the module's
// image; false ends the command.
bool PrepareModule(UserDialogs& dialogs, CommandPanel& panel, SfxWork& work) {
  const ModuleLoad loaded = LoadModule(dialogs, work.module, work.buffer.get());
  panel.Redraw();
  if (loaded != ModuleLoad::kLoaded) {
    Crippled(dialogs);
    return false;
  }
  if (work.module != kModuleMidge) return true;
  if (AskInstallRoutine(dialogs, panel, &work.routine) != RoutineResult::kTaken) return false;
  // The facts go where the module reads them, the place ZU writes them too.
  const uint32_t at = ModuleRoutineFactsOffset(work.module);
  if (at + kRoutineFactsSize > ModuleSize(work.module)) {
    Crippled(dialogs);
    return false;
  }
  std::memcpy(work.buffer.get() + kModuleDataOffset + at, work.routine.facts, kRoutineFactsSize);
  return true;
}

}  // namespace

// Nothing is created before the module and the routine are at hand.
void MakeRemoveSfx(UserDialogs& dialogs, CommandPanel& panel, const ModuleChooser& choose) {
  SfxWork work;
  if (!ChooseDirection(dialogs, choose, work)) return;
  panel.Redraw();
  if (!PrepareOutput(dialogs, panel, work)) return;
  if (work.module != 0 && !PrepareModule(dialogs, panel, work)) return;
  WriteSfxFile(dialogs, panel, work);
}

}  // namespace kez
