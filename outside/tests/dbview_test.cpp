// The DBVIEW.EXE stand-in: the rows of a dBASE table, and tables cut short or damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "outside/dbview/dbf_table.h"

namespace {

using kez::dbview::ReadTable;
using kez::dbview::Table;

struct FieldSpec {
  const char* name;
  char type;
  uint8_t length;
};

// A dBASE III table as the viewer's report writes one: header, descriptors, 0x0D, records
// of a deletion mark and the fields, 0x1A.
std::vector<uint8_t> MakeTable(const std::vector<FieldSpec>& fields,
                               const std::vector<std::string>& records, uint32_t declared) {
  size_t record_size = 1;
  for (const FieldSpec& f : fields) record_size += f.length;
  const size_t header_size = 32 + 32 * fields.size() + 1;
  std::vector<uint8_t> b(header_size, 0);
  b[0] = 0x03;
  b[1] = 126, b[2] = 12, b[3] = 23;
  std::memcpy(&b[4], &declared, 4);
  b[8] = uint8_t(header_size), b[9] = uint8_t(header_size >> 8);
  b[10] = uint8_t(record_size), b[11] = uint8_t(record_size >> 8);
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* d = &b[32 + 32 * i];
    std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
    d[11] = uint8_t(fields[i].type);
    d[16] = fields[i].length;
  }
  b[header_size - 1] = 0x0D;
  for (const std::string& r : records) b.insert(b.end(), r.begin(), r.end());
  b.push_back(0x1A);
  return b;
}

// A record: the mark, the name padded, the size right-aligned, the date and the flag.
std::string Record(char mark, std::string name, std::string size, std::string date, char flag) {
  name.resize(12, ' ');
  return std::string(1, mark) + name + std::string(10 - size.size(), ' ') + size + date + flag;
}

const std::vector<FieldSpec> kFields = {
    {"NAME", 'C', 12}, {"SIZE", 'N', 10}, {"DATE", 'D', 8}, {"G", 'C', 1}};

TEST(DbviewTest, RowsOfATable) {
  std::vector<uint8_t> bytes = MakeTable(kFields,
                                         {Record(' ', "README.TXT", "1234", "20261223", 'G'),
                                          Record('*', "OLD.TXT", "7", "19991231", ' ')},
                                         2);
  Table table;
  std::string error;
  ASSERT_TRUE(ReadTable(bytes, &table, &error)) << error;
  EXPECT_EQ(table.records, 2u);
  ASSERT_EQ(kez::dbview::TableRowCount(table), 4u);
  EXPECT_EQ(kez::dbview::TableRow(table, bytes, 0),
            "       \xB3NAME        \xB3SIZE      \xB3"
            "DATE      \xB3G");
  EXPECT_EQ(kez::dbview::TableRow(table, bytes, 1),
            std::string(7, '\xC4') + "\xC5" + std::string(12, '\xC4') + "\xC5" +
                std::string(10, '\xC4') + "\xC5" + std::string(10, '\xC4') + "\xC5" + "\xC4");
  EXPECT_EQ(kez::dbview::TableRow(table, bytes, 2),
            "     1 \xB3README.TXT  \xB3      1234\xB3"
            "2026-12-23\xB3G");
  EXPECT_EQ(kez::dbview::TableRow(table, bytes, 3),
            "     2*\xB3OLD.TXT     \xB3         7\xB3"
            "1999-12-31\xB3 ");
}

TEST(DbviewTest, CutShortAndDamagedTables) {
  // Two records declared, one and a half in the file: the whole one is shown.
  std::vector<uint8_t> cut =
      MakeTable(kFields, {Record(' ', "A.TXT", "1", "20260101", ' '), " B.T"}, 2);
  cut.pop_back();
  Table table;
  std::string error;
  ASSERT_TRUE(ReadTable(cut, &table, &error));
  EXPECT_EQ(table.records, 1u);
  EXPECT_EQ(table.declared_records, 2u);
  // A record count beyond the end of the file shows the records there are.
  std::vector<uint8_t> empty = MakeTable(kFields, {}, 100000);
  ASSERT_TRUE(ReadTable(empty, &table, &error));
  EXPECT_EQ(kez::dbview::TableRowCount(table), 2u);

  // Damaged headers: too short, not dBASE III, no fields, record size or header size wrong.
  std::vector<std::vector<uint8_t>> bad = {{}, std::vector<uint8_t>(20, 3), MakeTable({}, {}, 0)};
  std::vector<uint8_t> wrong_size = MakeTable(kFields, {}, 0);
  wrong_size[10] = 99;
  bad.push_back(wrong_size);
  std::vector<uint8_t> long_header = MakeTable(kFields, {}, 0);
  long_header[9] = 0x40;
  bad.push_back(long_header);
  std::vector<uint8_t> not_dbase = MakeTable(kFields, {}, 0);
  not_dbase[0] = 'P';
  bad.push_back(not_dbase);
  for (const std::vector<uint8_t>& b : bad) {
    EXPECT_FALSE(ReadTable(b, &table, &error)) << b.size();
    EXPECT_EQ(error, "Not a dBASE III table");
  }
}

}  // namespace
