// A dBASE III table as the rows the table viewer shows: a heading with the field names, a
// rule, then one row per record with its number (a "*" marks a deleted record). Rows are
// made as they are shown: a table of one-byte records and thousands of fields would take
// thousands of times its size as text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kez::dbview {

// The heading and its rule, which stay on screen above the records.
inline constexpr size_t kHeadingRows = 2;

struct Field {
  std::string name;
  char type = 'C';      // C character, N numeric, F float, D date, L logical, M memo
  uint8_t length = 0;
  uint8_t decimals = 0;
};

struct Table {
  uint32_t declared_records = 0;  // as the header says
  std::vector<Field> fields;
  uint32_t records = 0;           // records present in the file
  size_t header_size = 0;         // where the records begin
  size_t record_size = 0;
  std::string heading, rule;      // code page text
};

// Reads a table's header; false with *error when the bytes are no dBASE III table. A table
// cut short shows the records that are whole.
bool ReadTable(std::span<const uint8_t> bytes, Table* table, std::string* error);

// Row index of the table as shown: the heading, the rule, then one row per record (code page
// text). The bytes are the table's file.
std::string TableRow(const Table& table, std::span<const uint8_t> bytes, size_t index);
inline size_t TableRowCount(const Table& table) { return kHeadingRows + table.records; }

}  // namespace kez::dbview
