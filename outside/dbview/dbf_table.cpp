/*
 * Turns the bytes of a table file into text rows on demand. ReadTable checks the header, collects
 * the fields and lays out the heading and rule once; TableRow then finds a record by arithmetic on
 * the sizes kept in the Table. Both take column widths from Width, which keeps the vertical rules
 * aligned. TableRow must be given the same bytes that ReadTable accepted, since it checks only the
 * record number.
 */
#include "outside/dbview/dbf_table.h"

#include <algorithm>
#include <cstdio>

namespace kez::dbview {
namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr uint8_t kDescriptorEnd = 0x0D;
constexpr char kColumnRule = '\xB3';  // code page 437: │
constexpr char kRowRule = '\xC4';     // ─
constexpr char kCrossing = '\xC5';    // ┼
constexpr size_t kNumberWidth = 7;

// Low byte first: 34h 12h reads as 1234h. The caller makes sure that both bytes exist.
uint16_t Word(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t Dword(std::span<const uint8_t> b, size_t at) {
  return uint32_t(Word(b, at)) | uint32_t(Word(b, at + 2)) << 16;
}

// A date needs 10 columns, as two hyphens join its 8 digits; a name longer than its data widens
// the column.
size_t Width(const Field& f) {
  return std::max<size_t>(f.name.size(), f.type == 'D' ? 10 : f.length);
}

// A field's stored text as shown: dates as YYYY-MM-DD, the rest as stored.
std::string Shown(const Field& f, std::string_view stored) {
  // Anything but eight digits, such as a blank date, falls through and is shown as stored.
  if (f.type == 'D' && stored.size() == 8 &&
      stored.find_first_not_of("0123456789") == std::string_view::npos) {
    return std::string(stored.substr(0, 4)) + "-" + std::string(stored.substr(4, 2)) + "-" +
           std::string(stored.substr(6, 2));
  }
  std::string text(stored);
  for (char& c : text) {
    if (uint8_t(c) < 0x20) c = ' ';
  }
  return text;
}

std::string Cell(const Field& f, std::string text) {
  const size_t width = Width(f);
  const bool right = f.type == 'N' || f.type == 'F';
  // Numbers lose their blanks on both sides before they are padded on the left, so "5  " in a
  // width of 4 becomes "   5".
  if (right) {
    size_t end = text.find_last_not_of(' ');
    text = end == std::string::npos ? "" : text.substr(0, end + 1);
    size_t begin = text.find_first_not_of(' ');
    text = begin == std::string::npos ? "" : text.substr(begin);
  }
  if (text.size() < width) {
    text = right ? std::string(width - text.size(), ' ') + text
                 : text + std::string(width - text.size(), ' ');
  }
  return text.substr(0, width);
}

}  // namespace

bool ReadTable(std::span<const uint8_t> bytes, Table* table, std::string* error) {
  *table = Table();
  // Only the low three bits count, so 83h passes as well as 03h.
  const uint8_t version = bytes.empty() ? 0 : bytes[0] & 0x07;
  if (bytes.size() < kHeaderSize + 1 || version != 3) {
    *error = "Not a dBASE III table";
    return false;
  }
  table->declared_records = Dword(bytes, 4);
  const size_t header_size = Word(bytes, 8);
  const size_t record_size = Word(bytes, 10);
  size_t record_fields = 1;  // the deletion mark
  for (size_t at = kHeaderSize;
       at < header_size && at < bytes.size() && bytes[at] != kDescriptorEnd;
       at += kDescriptorSize) {
    if (at + kDescriptorSize > bytes.size()) break;
    Field field;
    const char* name = reinterpret_cast<const char*>(&bytes[at]);
    field.name = std::string(name, std::find(name, name + 11, '\0'));
    field.type = char(bytes[at + 11]);
    field.length = bytes[at + 16];
    field.decimals = bytes[at + 17];
    record_fields += field.length;
    table->fields.push_back(field);
  }
  // The record size must be the deletion mark plus all field lengths: fields of 10 and 8 need 19.
  // This keeps TableRow's offsets inside a record and the divisor below above zero.
  if (table->fields.empty() || header_size > bytes.size() || record_size != record_fields) {
    *error = "Not a dBASE III table";
    return false;
  }

  table->header_size = header_size;
  table->record_size = record_size;
  table->heading = std::string(kNumberWidth, ' ');
  table->rule = std::string(kNumberWidth, kRowRule);
  for (const Field& f : table->fields) {
    std::string name = f.name;
    name.resize(Width(f), ' ');
    table->heading += kColumnRule + name;
    table->rule += kCrossing + std::string(Width(f), kRowRule);
  }
  // The division drops a partial last record: 100 bytes of 19-byte records give 5, or fewer if the
  // header declares fewer.
  const size_t whole = (bytes.size() - header_size) / record_size;
  table->records = uint32_t(std::min<size_t>(whole, table->declared_records));
  return true;
}

std::string TableRow(const Table& table, std::span<const uint8_t> bytes, size_t index) {
  if (index == 0) return table.heading;
  if (index == 1) return table.rule;
  const size_t r = index - kHeadingRows;
  if (r >= table.records) return "";
  const size_t at = table.header_size + r * table.record_size;
  char number[24];
  // Six digits and the mark fill kNumberWidth, for numbers up to 999999.
  std::snprintf(number, sizeof number, "%6zu%c", r + 1, bytes[at] == '*' ? '*' : ' ');
  std::string row = number;
  size_t offset = at + 1;
  for (const Field& f : table.fields) {
    std::string_view stored(reinterpret_cast<const char*>(&bytes[offset]), f.length);
    row += kColumnRule + Cell(f, Shown(f, stored));
    offset += f.length;
  }
  return row;
}

}  // namespace kez::dbview
