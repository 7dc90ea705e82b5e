// Make and Remove SFX (Shift+F3): an archive without a prefix becomes a self-extracting
// program, one of the five modules unpacked from the viewer's own program file written in
// front of a cleaned copy of the archive, under the archive's name with the extension
// ".EXE"; an archive with a prefix loses it, written alone under the extension ".KEZ".
// The old file is never changed. The new file is written under an exclusively created
// temporary name beside its final name and put in place only when it is complete, so a
// failure or a cancel leaves no output at all (and an output file that was there before
// stays as it was); then the viewer reads and shows the new file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "archive/user_dialogs.h"
#include "viewer/commands/extraction_driver.h"

namespace kez {

// Shows the chooser's five lines and returns the chosen module (1 to 5), 0 for Esc.
using ModuleChooser = std::function<int(TextLines lines)>;

struct SfxState {
  // How much memory the work buffer may take; a request beyond it fails as an exhausted
  // heap would (the tests' way to reach the "not enough memory" box).
  size_t memory_limit = SIZE_MAX;
};

extern SfxState g_sfx;

// The output's name: path with the extension of its file-name part (the text behind the
// last "." of the part behind the last "\", "/" or ":") replaced by extension, or added
// when it has none. Empty when the extension already is that one, in any letter case.
std::string SfxOutputName(std::string_view path, std::string_view extension);

// The command on the store in archive order (the caller sorts before and after).
void MakeRemoveSfx(UserDialogs& dialogs, CommandPanel& panel, const ModuleChooser& choose);

}  // namespace kez
