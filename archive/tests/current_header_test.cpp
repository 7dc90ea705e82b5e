// The one mapping between a member's record and the current-header variables: every field
// that the reader stores comes back when an operation loads the record.
#include "archive/current_header.h"

#include <gtest/gtest.h>

namespace kez {
namespace {

TEST(CurrentHeader, EveryFieldSurvivesTheRecord) {
  CurrentHeader read;
  read.basic_header_size = 0x1234;
  read.header_crc = 0x89ABCDEF;
  HeaderFields& f = read.fields;
  // Each field a value no other has, so that a field stored into another's place shows.
  f.first_header_size = 34;
  f.archiver_version = 11;
  f.minimum_version = 2;
  f.host_os = kHostUnix;
  f.flags = kFlagExtFile | kFlagGarbled;
  f.method = kMethodFaster;
  f.file_type = kTypeText;
  f.password_modifier = 0x5A;
  f.date_time = 0x2E5C6B3D;
  f.compressed_size = 0x00A1B2C3;
  f.original_size = 0x01D2E3F4;
  f.file_crc = 0x76543210;
  f.file_spec_position = 7;
  f.attributes = 0x21;
  f.host_data = 0x0C0D;
  f.start_position = 0x5000;

  FileEntry entry{};
  StoreHeaderFields(read, &entry);
  CurrentHeader loaded;
  loaded.fields.start_position = 99;
  LoadHeaderFields(entry, &loaded);

  const HeaderFields& g = loaded.fields;
  EXPECT_EQ(loaded.basic_header_size, read.basic_header_size);
  EXPECT_EQ(loaded.header_crc, read.header_crc);
  EXPECT_EQ(g.first_header_size, f.first_header_size);
  EXPECT_EQ(g.archiver_version, f.archiver_version);
  EXPECT_EQ(g.minimum_version, f.minimum_version);
  EXPECT_EQ(g.host_os, f.host_os);
  EXPECT_EQ(g.flags, f.flags);
  EXPECT_EQ(g.method, f.method);
  EXPECT_EQ(g.file_type, f.file_type);
  EXPECT_EQ(g.password_modifier, f.password_modifier);
  EXPECT_EQ(g.date_time, f.date_time);
  EXPECT_EQ(g.compressed_size, f.compressed_size);
  EXPECT_EQ(g.original_size, f.original_size);
  EXPECT_EQ(g.file_crc, f.file_crc);
  EXPECT_EQ(g.file_spec_position, f.file_spec_position);
  EXPECT_EQ(g.attributes, f.attributes);
  EXPECT_EQ(g.host_data, f.host_data);
  // The record has no place for it: a loaded member starts at the beginning.
  EXPECT_EQ(g.start_position, 0u);
}

}  // namespace
}  // namespace kez
