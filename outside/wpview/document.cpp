/*
 * Turns the bytes of a file, or lines that a program built, into a Document that makes its lines
 * on request. Loading reads the whole file into memory, judges from the bytes whether it is
 * binary, UTF-8 or code page text, and puts a line source over them. That source keeps only the
 * start of every 64th line and scans from there, so many short lines cost little memory. It refers
 * to the document's bytes instead of copying them, so those must stay in place as long as it is
 * used.
 */
#include "outside/wpview/document.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <cstdio>

#include "platform/dos_files.h"
#include "platform/machine.h"
#include "platform/paths.h"

namespace kez::wpview {

namespace {

// Only the binary check stops here; the UTF-8 check reads all the bytes.
constexpr size_t kSniffBytes = 65536;

bool IsTextControl(uint8_t c) {
  return c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x1A || c == 0x1B;
}

// Works on text already in the code page, where a byte is a column; in UTF-8 the stops would be
// wrong. With a tab width of 8, a tab at column 10 adds 6 spaces and one at column 8 adds 8.
void AppendExpanded(std::string_view text, std::string* line) {
  for (char c : text) {
    if (c == '\t') {
      line->append(kTabWidth - line->size() % kTabWidth, ' ');
    } else {
      line->push_back(c);
    }
  }
}

// Typographic characters that the code page lacks, shown as their plain forms rather than
// as "?".
std::string PlainTypography(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kPlain[] = {
      {"\u2014", "-"}, {"\u2013", "-"}, {"\u2018", "'"}, {"\u2019", "'"},
      {"\u201C", "\""}, {"\u201D", "\""}, {"\u2026", "..."}, {"\u2192", "->"},
  };
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [fancy, plain] : kPlain) {
      // Near the end substr gives a shorter piece, which matches nothing, so this never reads past
      // the text.
      if (text.substr(i, fancy.size()) == fancy) {
        out += plain;
        i += fancy.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace

bool LooksBinary(std::span<const uint8_t> bytes) {
  const std::span<const uint8_t> head = bytes.first(std::min(bytes.size(), kSniffBytes));
  size_t controls = 0;
  for (uint8_t c : head) {
    if (c == 0) return true;
    if (c < 0x20 && !IsTextControl(c)) ++controls;
  }
  // More than a tenth must be controls: 5 in 50 bytes is still text, 6 is binary. An empty file is
  // text, as 0 is not more than 0.
  return controls * 10 > head.size();
}

// True only if the bytes hold at least one character of several bytes and no broken sequence;
// plain ASCII gives false.
bool IsUtf8Text(std::span<const uint8_t> bytes) {
  bool beyond_ascii = false;
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t c = bytes[i];
    // 99 marks a byte that cannot begin a character: 80 to C1 and F5 upwards.
    size_t follow = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2
                  : c >= 0xF0 && c <= 0xF4 ? 3 : 99;
    if (follow == 99 || i + follow >= bytes.size()) return false;
    for (size_t k = 1; k <= follow; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    beyond_ascii |= follow > 0;
    i += follow + 1;
  }
  return beyond_ascii;
}

namespace {

// A file's lines, found through the start of every 64th line and made as they are asked
// for; the line asked for last is remembered, so that reading on from it costs no search.
class FileLineSource final : public LineSource {
 public:
  FileLineSource(std::span<const uint8_t> bytes, bool utf8) : utf8_(utf8) {
    // A Ctrl-Z at the very end is the old end-of-file mark, not text.
    if (!bytes.empty() && bytes.back() == 0x1A) bytes = bytes.first(bytes.size() - 1);
    bytes_ = bytes;
    size_t start = 0;
    // A line feed at the very end opens no further line: "a\nb\n" has two lines.
    while (start < bytes_.size()) {
      if (count_ % kStep == 0) checkpoints_.push_back(start);
      ++count_;
      start = End(start) + 1;
    }
    // An empty file counts as one empty line. Start relies on it, since it computes count_ - 1 and
    // reads a checkpoint.
    if (count_ == 0) {
      checkpoints_.push_back(0);
      count_ = 1;
    }
  }
  size_t Count() const override { return count_; }
  std::string Line(size_t index) const override {
    const size_t start = Start(index);
    size_t stop = End(start);
    // Only a CR right before the line's end is dropped; one inside the line stays.
    if (stop > start && bytes_[stop - 1] == '\r') --stop;
    std::string_view raw(reinterpret_cast<const char*>(bytes_.data()) + start, stop - start);
    std::string text = utf8_ ? paths::Utf8ToCodePageLossy(PlainTypography(raw)) : std::string(raw);
    std::string line;
    AppendExpanded(text, &line);
    return line;
  }
  // An index past the end gives the last line's start.
  size_t Start(size_t index) const override {
    index = std::min(index, count_ - 1);
    size_t line = index - index % kStep, start = checkpoints_[index / kStep];
    // The remembered line helps only if it lies between the checkpoint and the line asked for. 130
    // after 129 scans one line; 63 after 64 starts again from checkpoint 0.
    if (cached_line_ <= index && cached_line_ >= line) line = cached_line_, start = cached_start_;
    for (; line < index; ++line) start = End(start) + 1;
    cached_line_ = line;
    cached_start_ = start;
    return start;
  }
  // The first checkpoint is 0, so one at or before the offset always exists. From there the lines
  // are walked until the next would start beyond it: with lines of 9 bytes, offset 400 gives index
  // 44, which starts at 396. Offsets past the end give the last line.
  size_t LineOf(size_t offset) const override {
    auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), offset);
    size_t line = size_t(after - checkpoints_.begin() - 1) * kStep;
    for (size_t start = checkpoints_[line / kStep]; line + 1 < count_; ++line) {
      start = End(start) + 1;
      if (start > offset) break;
    }
    return line;
  }

 private:
  static constexpr size_t kStep = 64;
  // The line feed that ends the line from start on, or the end of the bytes.
  size_t End(size_t start) const {
    // An empty file has no bytes to search (and its data pointer may be null).
    if (start >= bytes_.size()) return bytes_.size();
    const void* lf = std::memchr(bytes_.data() + start, '\n', bytes_.size() - start);
    return lf ? size_t(static_cast<const uint8_t*>(lf) - bytes_.data()) : bytes_.size();
  }

  std::span<const uint8_t> bytes_;
  bool utf8_;
  size_t count_ = 0;
  std::vector<size_t> checkpoints_;
  // Const calls write these, so threads must not use one source at the same time without a lock.
  mutable size_t cached_line_ = 0, cached_start_ = 0;
};

// Lines a program built.
class BuiltLines final : public LineSource {
 public:
  explicit BuiltLines(std::vector<std::string> lines) : lines_(std::move(lines)) {
    // Keeps the same rule as for files: there is at least one line.
    if (lines_.empty()) lines_.emplace_back();
  }
  size_t Count() const override { return lines_.size(); }
  // The index is not clamped here and must be below Count().
  std::string Line(size_t index) const override { return lines_[index]; }

 private:
  std::vector<std::string> lines_;
};

}  // namespace

std::unique_ptr<LineSource> FileLines(std::span<const uint8_t> bytes, bool utf8) {
  return std::make_unique<FileLineSource>(bytes, utf8);
}

// Makes all lines at once. The starts are appended to what the vector already holds.
std::vector<std::string> SplitLines(std::span<const uint8_t> bytes, bool utf8,
                                    std::vector<size_t>* starts) {
  FileLineSource source(bytes, utf8);
  std::vector<std::string> lines;
  for (size_t i = 0; i < source.Count(); ++i) {
    lines.push_back(source.Line(i));
    if (starts) starts->push_back(source.Start(i));
  }
  return lines;
}

// On failure the error is set and the document left as it was, since its fields are filled only
// after the whole file has been read.
bool LoadDocument(std::string_view dos_path, Document* document, std::string* error) {
  dos::Handle handle = dos::kNoHandle;
  if (dos::OpenFile(dos_path, dos::Access::kRead, &handle) != dos::kOk) {
    *error = "Cannot open " + std::string(dos_path);
    return false;
  }
  std::vector<uint8_t> bytes;
  // Room for the whole file at once: growing by doubling would hold twice its size.
  uint32_t size = 0, start = 0;
  // The size only serves to reserve room; the end of the file is found by a read that returns no
  // bytes.
  if (dos::SeekFile(handle, 0, dos::SeekFrom::kEnd, &size) == dos::kOk &&
      dos::SeekFile(handle, 0, dos::SeekFrom::kStart, &start) == dos::kOk) {
    bytes.reserve(std::min<size_t>(size, kMaxDocumentBytes));
  }
  uint8_t buffer[65536];
  size_t got = 0;
  bool ok = true;
  while (ok) {
    if (dos::ReadFile(handle, buffer, sizeof buffer, &got) != dos::kOk) ok = false;
    if (!ok || got == 0) break;
    // Checked before the bytes are added, so the limit is never exceeded; a file of exactly that
    // size still loads.
    if (bytes.size() + got > kMaxDocumentBytes) {
      *error = "File too large: " + std::string(dos_path);
      dos::CloseFile(handle);
      return false;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  dos::CloseFile(handle);
  if (!ok) {
    *error = "Cannot read " + std::string(dos_path);
    return false;
  }
  // The title is what follows the last backslash or colon: "D:\README.TXT" and "D:README.TXT" both
  // give "README.TXT".
  const size_t name = dos_path.find_last_of("\\:");
  document->title = std::string(dos_path.substr(name == std::string_view::npos ? 0 : name + 1));
  document->binary = LooksBinary(bytes);
  document->utf8 = !document->binary && IsUtf8Text(bytes);
  // The bytes move to their final owner first, because the line source made next keeps a view of
  // them.
  document->bytes = std::move(bytes);
  document->lines = FileLines(document->bytes, document->utf8);
  return true;
}

bool LoadArgumentFile(std::string_view program, std::string_view usage, Document* document) {
  const std::vector<std::string>& arguments = platform::Arguments();
  if (arguments.size() < 2) {
    // The precision is needed since a string_view need not end in a zero byte.
    std::fprintf(stderr, "Usage: %.*s\n", int(usage.size()), usage.data());
    return false;
  }
  std::string error;
  if (!LoadDocument(arguments[1], document, &error)) {
    std::fprintf(stderr, "%.*s: %s\n", int(program.size()), program.data(), error.c_str());
    return false;
  }
  return true;
}

Document LinesDocument(std::string title, std::vector<std::string> lines,
                       std::vector<uint8_t> bytes) {
  return LinesDocument(std::move(title), std::make_unique<BuiltLines>(std::move(lines)),
                       std::move(bytes));
}

// Sets only these three fields; others, such as fixed_lines, keep their defaults until the caller
// changes them.
Document LinesDocument(std::string title, std::unique_ptr<LineSource> lines,
                       std::vector<uint8_t> bytes) {
  Document document;
  document.title = std::move(title);
  document.lines = std::move(lines);
  document.bytes = std::move(bytes);
  return document;
}

}  // namespace kez::wpview
