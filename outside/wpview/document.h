// What the text viewer shows: a file's bytes for the hex view and its lines for the text
// view, the lines in the code page of the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kez::wpview {

// The lines of a document, each made when it is asked for: memory follows what the file
// holds and what is shown, never the number of lines (50 MB of empty lines are 50 million).
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual size_t Count() const = 0;
  // Code page text, tabs expanded, no line end.
  virtual std::string Line(size_t index) const = 0;
  // Where the line begins in the file's bytes, and the line an offset lies in; for lines
  // that are not the file's, 0 and the first line.
  virtual size_t Start(size_t) const { return 0; }
  virtual size_t LineOf(size_t) const { return 0; }
};

struct Document {
  Document() = default;
  // The lines may point into bytes: a document moves, it is not copied.
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  size_t LineCount() const { return lines ? lines->Count() : 0; }
  std::string Line(size_t index) const { return lines ? lines->Line(index) : std::string(); }

  std::string title;                   // the file's name, for the status line
  std::vector<uint8_t> bytes;          // the file as it is (the hex view and its search)
  std::unique_ptr<LineSource> lines;   // at least one line
  size_t fixed_lines = 0;              // first lines that stay on screen (a table's heading)
  bool binary = false;                 // opens in the hex view
  bool utf8 = false;                   // the text was UTF-8 and is shown in the code page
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

// The lines of a file's bytes (which must stay where they are while the source is used),
// split as SplitLines splits them.
std::unique_ptr<LineSource> FileLines(std::span<const uint8_t> bytes, bool utf8);

// A document made of lines that a program built, or makes as they are shown (the table
// viewer's rows).
Document LinesDocument(std::string title, std::vector<std::string> lines,
                       std::vector<uint8_t> bytes);
Document LinesDocument(std::string title, std::unique_ptr<LineSource> lines,
                       std::vector<uint8_t> bytes);

}  // namespace kez::wpview
