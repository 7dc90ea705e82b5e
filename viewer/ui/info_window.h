// Shift+F1: everything the archive says about one member, in the fixed form of the
// "Info about file" window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/file_store.h"

namespace kez {

struct FileInfo {
  FileEntry member;
  std::string name;             // the full stored name, path and all
  uint32_t start_position = 0;  // of a part continued from another volume (flag 0x08)
};

// The template's text lines, as the box shows them (the name in line 1, and in line 2 when
// it is too long for one).
std::vector<std::string> InfoLines(const std::string& name);

// Shows the window and waits for its "  OK" (Enter, Esc or a click).
void InfoWindow(const FileInfo& info);

}  // namespace kez
