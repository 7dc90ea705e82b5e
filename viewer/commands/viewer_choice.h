// How a member extracted for viewing is shown: by the conventions of the shell that
// started the viewer (its NC.CFG and picture viewers under Norton Commander 4.0, its
// VCVIEW.EXT under Volkov Commander), else by the Norton Commander 3.0 viewer programs
// chosen by extension. A program is run directly with the file as its argument, or the
// commands go into a batch file that the command processor runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "viewer/host_detection.h"

namespace kez {

// The file to show, as view extracted it.
struct ViewedFile {
  std::string path;       // full DOS path, "D:\~KEZ~VIE.~$~\PIC.PCX"
  std::string name;       // its file-name part, "PIC.PCX"
  std::string extension;  // upper case, 0 to 3 characters
  bool dot_found = false; // a "." stands among the last four characters of the path
};

// The file-name part (behind the last "\" or ":") and the extension: the text behind a "."
// among the last four characters of the path, searched from the end, in upper case.
ViewedFile ViewedFileOf(std::string_view path);

enum class ViewerKind : uint8_t {
  kDirect = 0,        // the viewer program with the file's path as its only argument
  kBitmapBatch = 1,   // Norton Commander 4.0's BITMAP.EXE, perhaps after a converter
  kVectorBatch = 2,   // Norton Commander 4.0's VECTOR.EXE, perhaps after a converter
  kCommandBatch = 3,  // the command of Volkov Commander's VCVIEW.EXT
};

struct ViewerChoice {
  ViewerKind kind = ViewerKind::kDirect;
  // kDirect: the viewer program (empty: none, nothing is run). Batch kinds: the command
  // processor.
  std::string program;
  // kDirect: the file's path. Batch kinds: "/C" followed directly by the batch file's path.
  std::string argument;
  // Batch kinds: the batch file written and closed; the caller deletes it after the run.
  std::string batch_file;
};

// Chooses the program for the file under the shell found at start-up. archive_name is the
// archive's full name (a VCVIEW.EXT beside it comes before the shell's own).
ViewerChoice ChooseViewer(const ViewedFile& file, const HostShell& shell,
                          std::string_view archive_name);

}  // namespace kez
