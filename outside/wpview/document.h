// What the text viewer shows: a file's bytes for the hex view and its lines for the text
// view, the lines in the code page of the screen.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kez::wpview {

struct Document {
  std::string title;               // the file's name, for the status line
  std::vector<uint8_t> bytes;      // the file as it is (the hex view and its search)
  std::vector<std::string> lines;  // code page text, tabs expanded, no line ends
  std::vector<size_t> line_starts; // file offset of each line (empty: lines not from bytes)
  size_t fixed_lines = 0;          // first lines that stay on screen (a table's heading)
  bool binary = false;             // opens in the hex view
  bool utf8 = false;               // the text was UTF-8 and is shown in the code page
};

inline constexpr size_t kTabWidth = 8;
// The largest file the viewer reads into memory.
inline constexpr size_t kMaxDocumentBytes = size_t(1) << 30;

// A file holding NUL bytes or many control characters is no text.
bool LooksBinary(std::span<const uint8_t> bytes);
// True when the bytes are valid UTF-8 with at least one character beyond ASCII.
bool IsUtf8Text(std::span<const uint8_t> bytes);
// Lines split at line feeds (a carriage return before one is dropped, Ctrl-Z at the very end
// too), tabs expanded; UTF-8 text is turned into the code page.
// The file offset where each line begins goes to *starts when it is given.
std::vector<std::string> SplitLines(std::span<const uint8_t> bytes, bool utf8,
                                    std::vector<size_t>* starts = nullptr);

// Reads a file (DOS path) whole. On failure *error says why.
bool LoadDocument(std::string_view dos_path, Document* document, std::string* error);

// For the viewer programs: reads the file their command line names (after InitHost). Prints
// the usage text, or the program's name and why the file cannot be read, and returns false
// when there is nothing to show.
bool LoadArgumentFile(std::string_view program, std::string_view usage, Document* document);

// A document made of lines that a program built (the table viewer's rows).
Document LinesDocument(std::string title, std::vector<std::string> lines,
                       std::vector<uint8_t> bytes);

}  // namespace kez::wpview
