#include "viewer/ui/info_window.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "archive/format.h"
#include "archive/panel_texts.h"
#include "viewer/screen/events.h"
#include "viewer/screen/screen.h"
#include "viewer/ui/dialogs.h"

namespace kez {
namespace {

constexpr int kBoxRow = 2;
constexpr int kLineCount = 16;
// A name line as long as the template's lines at most, so that the box stays 79 columns
// wide from column 0.
constexpr size_t kInside = 69;

constexpr const char* kTemplate[kLineCount] = {
    "Filename including full path:",
    nullptr,  // the name
    nullptr,  // the rest of a long name
    "Original size :            Compressed size :            Ratio :      ",
    "",
    "        file,                           , modified                   ",
    "",
    "Archiver version :         Minimum version :            OS :         ",
    "",
    "File is             ,               on other volume,                 ",
    "",
    "from other volume,                                   , CRC:         ,",
    "",
    "        with     translated path in filename.                        ",
    "",
    "",
};

constexpr const char* kTypes[] = {"Binary", "Text", "Unknown", "Dir", "Volume"};
constexpr const char* kMethods[] = {"stored", "most compressed", "slightly faster compressed",
                                    "faster compressed", "fastest compressed"};
constexpr const char* kSystems[] = {"MS DOS", "PRIMOS", "UNIX", "AMIGA", "MAC OS"};

// The table's columns are those of an 80-column screen, where the box starts at column 0;
// they move with the box wherever it stands.
int X(int column) { return column + g_dialog.left; }

void Value(int column, int row, std::string_view text, int width) {
  PutText(Attr(kRoleInput), X(column), row, text.substr(0, size_t(width)), width);
}

void Blank(int column, int row, int width) {
  PutText(Attr(kRoleBoxText), X(column), row, "", width);
}

std::string Number(const char* format, unsigned value) {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void DrawValues(const FileInfo& info) {
  const FileEntry& e = info.member;
  Value(21, 7, Number("%10u", e.original_size), 10);
  Value(50, 7, Number("%10u", e.compressed_size), 10);
  Value(69, 7, FormatRatio(CompressionRatio(e.compressed_size, e.original_size)), 5);
  Value(5, 9, kTypes[e.file_type % 5], 7);
  Value(19, 9, kMethods[e.method % 5], 26);
  Value(57, 9, FormatDosDateTime(e.date_time), 17);
  Value(24, 11, Number("%3u", e.archiver_version), 3);
  Value(50, 11, Number("%3u", e.minimum_version), 3);
  Value(68, 11, kSystems[e.host_os % 5], 6);
  Value(13, 13, e.flags & kFlagGarbled ? "garbled" : "not garbled", 11);
  Value(27, 13, e.flags & kFlagVolume ? "continued" : "not continued", 13);
  Value(61, 13, e.flags & kFlagExtFile ? "continued" : "not continued", 13);
  // Only as wide as the gap before the template's comma at column 58.
  if (e.flags & kFlagExtFile)
    Value(24, 15, Number("starting at position %10u", info.start_position), 33);
  else Blank(24, 15, 33);
  Value(65, 15, Number("%08X", e.file_crc), 8);
  if (e.flags & kFlagBackup) Value(5, 17, "backup,", 7);
  else Blank(5, 17, 7);
  // Flag 0x10 marks a translated path: "not" stands there while it is clear.
  if (e.flags & kFlagPathTranslated) Blank(18, 17, 3);
  else Value(18, 17, "not", 3);
}

}  // namespace

std::vector<std::string> InfoLines(const std::string& name) {
  std::vector<std::string> lines;
  for (int i = 0; i < kLineCount; ++i) lines.emplace_back(kTemplate[i] ? kTemplate[i] : "");
  // A name too long for one line goes on in the next; one too long for two shows its end
  // there, the file name.
  lines[1] = name.substr(0, kInside);
  if (name.size() > kInside) {
    const std::string rest = name.substr(kInside);
    lines[2] = rest.size() <= kInside ? rest : "..." + rest.substr(rest.size() - (kInside - 3));
  }
  return lines;
}

void InfoWindow(const FileInfo& info) {
  const std::vector<std::string> lines = InfoLines(info.name);
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  static constexpr std::string_view kOk[] = {"  OK"};
  OpenBoxWith(kBoxRow, "Info about file", views, kOk, 1, 1, [&info] { DrawValues(info); });
  Event event;
  do event = WaitEvent();
  while (event.type != kEventDialogEnd);
  CloseOpenBox();
}

}  // namespace kez
