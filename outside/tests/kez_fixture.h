// The fixture of the KEZ.EXE suites: the built program run in a scratch directory, and
// readers of the archives it writes.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "archive/format.h"
#include "tests/support/archive_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace kez::testing {

using Bytes = std::vector<uint8_t>;

struct Record {
  HeaderFields fields;
  std::string name;
  std::string comment;
  uint32_t header = 0;  // where its header begins
  uint32_t data = 0;
};

// The header records of an archive without prefix: the main header first.
inline std::vector<Record> Records(const Bytes& a) {
  std::vector<Record> out;
  size_t at = 0;
  while (at + 4 <= a.size() && a[at] == 0x60 && a[at + 1] == 0xEA) {
    uint16_t n = Get16(&a[at + 2]);
    if (n == 0) break;
    Record r;
    r.header = uint32_t(at);
    const uint8_t* basic = &a[at + 4];
    EXPECT_EQ(Crc32(basic, n), Get32(basic + n)) << "header CRC at " << at;
    r.fields = ParseHeaderFields(basic, n);
    r.name = reinterpret_cast<const char*>(basic + r.fields.first_header_size);
    r.comment =
        reinterpret_cast<const char*>(basic + r.fields.first_header_size + r.name.size() + 1);
    size_t p = at + 4 + n + 4;
    while (Get16(&a[p]) != 0) p += 2 + Get16(&a[p]) + 4;
    r.data = uint32_t(p + 2);
    at = r.data + (out.empty() ? 0 : r.fields.compressed_size);
    out.push_back(r);
  }
  return out;
}

inline Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  Bytes v(n);
  for (auto& b : v) b = uint8_t(g());
  return v;
}

inline Bytes Prose(size_t n, uint32_t seed) {
  static const char* words[] = {"archive", "member", "volume", "header", "the",  "of",   "and",
                                "decode",  "table",  "window", "KEZ",    "data", "file", "size"};
  std::mt19937 g(seed);
  std::string s;
  while (s.size() < n) {
    s += words[g() % 14];
    s += g() % 9 == 0 ? "\n" : " ";
  }
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

class KezArchiverTest : public ::testing::Test {
 protected:
  // Runs KEZ.EXE in the scratch directory (or a folder of it) with C: mapped onto the
  // scratch directory, so that whatever a hostile name reaches stays inside it.
  ProgramRun Kez(std::vector<std::string> args, const std::string& in = "",
                 const std::string& input = "") {
    return RunProgram(BuiltProgram("KEZ.EXE"), args, in.empty() ? dir.path() : dir.Host(in), {},
                      {"KEZ_DRIVES=C=" + dir.path()}, input);
  }
  Bytes Read(const std::string& name) { return dir.Read(name); }
  std::string Text(const std::string& name) {
    Bytes b = dir.Read(name);
    return std::string(b.begin(), b.end());
  }
  bool NoTemporaryFiles() {
    for (const std::string& name : dir.List())
      if (name.find("~KEZ") != std::string::npos || name.find("~KZ") != std::string::npos)
        return false;
    return true;
  }

  ScratchDir dir;
};

}  // namespace kez::testing
