// A dBASE III table read into the rows the table viewer shows: a heading with the field
// names, a rule, then one row per record with its number (a "*" marks a deleted record).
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
  std::vector<std::string> rows;  // code page text: heading, rule, records
  uint32_t records = 0;           // records present in the file
};

// Reads a table; false with *error when the bytes are no dBASE III table. A table cut
// short shows the records that are whole.
bool ReadTable(std::span<const uint8_t> bytes, Table* table, std::string* error);

}  // namespace kez::dbview
