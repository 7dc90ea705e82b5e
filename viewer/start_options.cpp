#include "viewer/start_options.h"

#include "platform/ascii_case.h"
#include "platform/bios.h"
#include "platform/dos_files.h"

namespace kez {

StartOptions g_start_options;

namespace {

using ascii::Upper;

bool IsOptionStart(char c) { return c == '/' || c == '-'; }

// A drive letter for /v and /d, or 0 when the value is out of range.
char DriveValue(char value, const DriveLimits& limits) {
  const char drive = Upper(value);
  if (drive < 'A' || drive > limits.last_drive) return 0;
  if (drive == 'B' && limits.one_floppy) return 'A';
  return drive;
}

// Applies the option whose letter is text[0]; text holds what follows the "/" or "-".
// Returns the number of characters of text the option used. "/W" stops at the first "/",
// "-", space or the end; in_dedid makes it also use the character that stopped it.
size_t ApplyOption(std::string_view text, bool in_dedid, const DriveLimits& limits,
                   StartOptions* o) {
  if (text.empty()) return 0;
  const char letter = text[0];
  const char value = text.size() > 1 ? text[1] : '\0';
  // Digits and "?" are taken as they are; letters in either case.
  switch (letter) {
    case '8': o->fixed_25_lines = true; return 1;
    case '3': o->use_80386 = false; return 1;
    case '?': return 1;
    default: break;
  }
  switch (Upper(letter)) {
    case 'V':
      if (char d = DriveValue(value, limits)) {
        o->view_drive = d;
        o->view_drive_given = true;
      }
      return value ? 2 : 1;
    case 'D':
      if (char d = DriveValue(value, limits)) {
        o->work_drive = d;
        o->work_drive_given = true;
      }
      return value ? 2 : 1;
    case 'S':
      if (value >= '1' && value <= '9') o->initial_order = uint8_t(value - '0');
      return value ? 2 : 1;
    case 'C':
      switch (Upper(value)) {
        case '1': o->color_scheme = 0; break;
        case '2': o->color_scheme = 1; break;
        case 'M': o->color_scheme = 2; break;
        case 'L': o->color_scheme = 3; break;
        default: return value ? 2 : 1;
      }
      o->color_scheme_given = true;
      return value ? 2 : 1;
    case 'M':
      o->line_cache = false;
      return 1;
    case 'W': {
      size_t end = 1;
      while (end < text.size() && text[end] != ' ' && !IsOptionStart(text[end])) ++end;
      const std::string_view name = text.substr(1, end - 1);
      // A name that does not fit, or none at all, would start the wrong program or none:
      // the option is ignored like any other bad value.
      if (!name.empty() && name.size() <= kMaxDefaultViewerLength) {
        o->default_viewer = std::string(name);
        o->default_viewer_given = true;
      }
      return in_dedid && end < text.size() ? end + 1 : end;
    }
    default:
      return 1;
  }
}

}  // namespace

DriveLimits MachineDriveLimits() {
  DriveLimits limits;
  const uint8_t count = dos::SelectDrive(dos::GetCurrentDrive());
  limits.last_drive = char('A' - 1 + count);
  limits.one_floppy = (bios::GetEquipmentWord() & 0xC0) == 0;
  return limits;
}

void ParseDedid(std::string_view text, const DriveLimits& limits, StartOptions* options) {
  size_t i = 0;
  while (i < text.size()) {
    if (!IsOptionStart(text[i])) {
      ++i;
      continue;
    }
    ++i;
    i += ApplyOption(text.substr(i), true, limits, options);
  }
}

bool ParseCommandLine(const std::vector<std::string>& arguments, const DriveLimits& limits,
                      StartOptions* options) {
  bool usage = false;
  bool have_name = false;
  for (const std::string& argument : arguments) {
    if (!argument.empty() && IsOptionStart(argument[0])) {
      if (argument.size() > 1 && argument[1] == '?') usage = true;
      ApplyOption(std::string_view(argument).substr(1), false, limits, options);
    } else if (!have_name) {
      options->archive_name = argument.substr(0, kMaxArchiveNameLength);
      have_name = true;
    }
  }
  return usage;
}

}  // namespace kez
