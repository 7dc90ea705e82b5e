/*
 * Turns a file into a Document that the viewer can draw: it reads the bytes whole, judges from
 * them whether they are binary or UTF-8, and splits them into lines. LoadDocument runs these steps
 * in that order, since the UTF-8 test counts only for text and the split needs its result. Lines
 * are made for binary files too, so the text view has something to show when the user switches to
 * it. LinesDocument skips all this for rows that a program has already built.
 */
#include "outside/wpview/document.h"

#include <algorithm>
#include <utility>

#include <cstdio>

#include "platform/dos_files.h"
#include "platform/machine.h"
#include "platform/paths.h"

namespace kez::wpview {

namespace {

constexpr size_t kSniffBytes = 65536;

bool IsTextControl(uint8_t c) {
  return c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x1A || c == 0x1B;
}

void AppendExpanded(std::string_view text, std::string* line) {
  for (char c : text) {
    if (c == '\t') {
      // Pads to the next multiple of kTabWidth and adds at least one blank: after 3 characters a
      // tab adds 5, after 8 it adds 8. This counts one byte per column, so the text must already
      // be in the code page.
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
  // More than one byte in ten must be a stray control: 10 in 100 is still text, 11 is not. An
  // empty file gives 0 > 0 and counts as text.
  return controls * 10 > head.size();
}

bool IsUtf8Text(std::span<const uint8_t> bytes) {
  bool beyond_ascii = false;
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t c = bytes[i];
    // Continuation bytes that the lead byte calls for; 99 marks a byte that cannot start a
    // sequence, such as 0x80 or 0xC1.
    size_t follow = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2
                  : c >= 0xF0 && c <= 0xF4 ? 3 : 99;
    // A sequence cut off by the end fails the whole text: with 0xC3 as the last byte, i + 1 equals
    // the size.
    if (follow == 99 || i + follow >= bytes.size()) return false;
    for (size_t k = 1; k <= follow; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    beyond_ascii |= follow > 0;
    i += follow + 1;
  }
  return beyond_ascii;
}

std::vector<std::string> SplitLines(std::span<const uint8_t> bytes, bool utf8,
                                    std::vector<size_t>* starts) {
  if (!bytes.empty() && bytes.back() == 0x1A) bytes = bytes.first(bytes.size() - 1);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = start;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    size_t stop = end;
    if (stop > start && bytes[stop - 1] == '\r') --stop;
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()) + start, stop - start);
    // Plain forms go in before the conversion, while the characters are still UTF-8.
    std::string text = utf8 ? paths::Utf8ToCodePageLossy(PlainTypography(raw)) : std::string(raw);
    std::string line;
    AppendExpanded(text, &line);
    lines.push_back(std::move(line));
    if (starts) starts->push_back(start);
    start = end + 1;
  }
  // A line feed at the end opens no further line, so "a\n" is one line. Empty input still gets
  // one, so the offsets begin with 0 in either case.
  if (lines.empty()) {
    lines.emplace_back();
    if (starts) starts->push_back(0);
  }
  return lines;
}

bool LoadDocument(std::string_view dos_path, Document* document, std::string* error) {
  dos::Handle handle = dos::kNoHandle;
  if (dos::OpenFile(dos_path, dos::Access::kRead, &handle) != dos::kOk) {
    *error = "Cannot open " + std::string(dos_path);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t got = 0;
  bool ok = true;
  while (ok) {
    if (dos::ReadFile(handle, buffer, sizeof buffer, &got) != dos::kOk) ok = false;
    if (!ok || got == 0) break;
    // Checked before the append, so bytes never grows past the limit. The document is untouched on
    // this and the other failures.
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
  const size_t name = dos_path.find_last_of("\\:");
  document->title = std::string(dos_path.substr(name == std::string_view::npos ? 0 : name + 1));
  document->binary = LooksBinary(bytes);
  document->utf8 = !document->binary && IsUtf8Text(bytes);
  document->line_starts.clear();
  document->lines = SplitLines(bytes, document->utf8, &document->line_starts);
  document->bytes = std::move(bytes);
  return true;
}

bool LoadArgumentFile(std::string_view program, std::string_view usage, Document* document) {
  const std::vector<std::string>& arguments = platform::Arguments();
  if (arguments.size() < 2) {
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
  Document document;
  document.title = std::move(title);
  document.lines = std::move(lines);
  // line_starts stays empty, which ViewKey takes as no link between lines and bytes.
  if (document.lines.empty()) document.lines.emplace_back();
  document.bytes = std::move(bytes);
  return document;
}

}  // namespace kez::wpview
