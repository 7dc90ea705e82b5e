// KEZVIEW's options, read once from the environment variable DEDID and then from the
// command line, read-only afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kez {

inline constexpr size_t kMaxDefaultViewerLength = 50;
inline constexpr size_t kMaxArchiveNameLength = 511;

struct StartOptions {
  bool view_drive_given = false;
  char view_drive = 'A';  // temporary files written while viewing
  bool work_drive_given = false;
  char work_drive = 'A';  // temporary archive written while deleting and renaming
  uint8_t initial_order = 1;  // 1 to 9, the order applied after reading
  uint8_t color_scheme = 0;   // 0 Color 1, 1 Color 2, 2 B&W, 3 Laptop
  // A /c option chose the scheme: it holds also where the display asks for no colours.
  bool color_scheme_given = false;
  bool line_cache = true;
  bool default_viewer_given = false;
  std::string default_viewer;  // the viewer for files that are not archives
  bool use_80386 = true;
  bool fixed_25_lines = false;
  std::string archive_name;  // as given; normalised after all options are read
};

extern StartOptions g_start_options;

// What the drive options are checked against.
struct DriveLimits {
  char last_drive = 'Z';     // the last drive letter DOS reports
  bool one_floppy = false;   // the equipment word shows a single floppy drive
};

// The limits of this machine: the drive count DOS returns when the current drive is
// selected again, and the floppy count of the BIOS equipment word.
DriveLimits MachineDriveLimits();

// Options from the DEDID text: an option starts at any "/" or "-", characters outside
// options are skipped, "/?" is ignored.
void ParseDedid(std::string_view text, const DriveLimits& limits, StartOptions* options);

// Options from the command line arguments (without the program name); the first argument
// that is not an option becomes the archive name. Returns true when "/?" was given.
bool ParseCommandLine(const std::vector<std::string>& arguments, const DriveLimits& limits,
                      StartOptions* options);

}  // namespace kez
