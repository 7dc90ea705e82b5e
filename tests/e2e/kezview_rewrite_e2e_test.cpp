// KEZVIEW.EXE in a pseudo-terminal rewriting a large archive: SIGTERM in the middle of a
// delete leaves the old archive, byte for byte, and nothing else in its directory.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/format.h"
#include "codec/crc32.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace kez {
namespace {

using testing::PtySession;

constexpr size_t kMemberSize = 64 << 20;
constexpr int kMembers = 8;

// One record of a stored member (or, with type 2, the main header), every field filled.
std::vector<uint8_t> Record(const std::string& name, uint32_t size, uint32_t crc, uint8_t type) {
  std::vector<uint8_t> basic(30, 0);
  basic[field::kFirstHeaderSize] = 30;
  basic[field::kArchiverVersion] = 11;
  basic[field::kMinimumVersion] = 1;
  basic[field::kFileType] = type;
  Put32(&basic[field::kDateTime], 0x5A210000);
  Put32(&basic[field::kCompressedSize], size);
  Put32(&basic[field::kOriginalSize], size);
  Put32(&basic[field::kFileCrc], crc);
  basic.insert(basic.end(), name.begin(), name.end());
  basic.push_back(0);
  basic.push_back(0);  // no comment
  // Id, size, basic header, its CRC, and the 0 that ends the (absent) extended headers.
  std::vector<uint8_t> record(4 + basic.size() + 4 + 2, 0);
  record[0] = kHeaderIdLow;
  record[1] = kHeaderIdHigh;
  Put16(&record[2], uint16_t(basic.size()));
  std::copy(basic.begin(), basic.end(), record.begin() + 4);
  Put32(&record[4 + basic.size()], Crc32(basic.data(), basic.size()));
  return record;
}

// Writes a stored archive of eight 64 MB members (the copy must take long enough for the
// cancel key to reach it), piece by piece; returns its CRC-32.
uint32_t WriteLargeArchive(const std::string& host_path) {
  std::vector<uint8_t> piece(1 << 20);
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = uint8_t(i * 7 + (i >> 9));
  uint32_t member_crc = kCrc32Preset;
  for (size_t n = 0; n < kMemberSize / piece.size(); ++n)
    member_crc = Crc32Update(member_crc, piece.data(), piece.size());
  member_crc = ~member_crc;
  FILE* f = std::fopen(host_path.c_str(), "wb");
  uint32_t file_crc = kCrc32Preset;
  auto put = [&](const uint8_t* data, size_t n) {
    std::fwrite(data, 1, n, f);
    file_crc = Crc32Update(file_crc, data, n);
  };
  const std::vector<uint8_t> main = Record("BIG.KEZ", 0, 0, kTypeUnknown);
  put(main.data(), main.size());
  for (int m = 0; m < kMembers; ++m) {
    const std::vector<uint8_t> header =
        Record("M" + std::to_string(m) + ".BIN", kMemberSize, member_crc, kTypeBinary);
    put(header.data(), header.size());
    for (size_t n = 0; n < kMemberSize / piece.size(); ++n) put(piece.data(), piece.size());
  }
  put(kEndMarker, sizeof kEndMarker);
  std::fclose(f);
  return ~file_crc;
}

uint32_t FileCrc(const std::string& host_path) {
  FILE* f = std::fopen(host_path.c_str(), "rb");
  if (!f) return 0;
  std::vector<uint8_t> piece(1 << 20);
  uint32_t crc = kCrc32Preset;
  for (size_t got; (got = std::fread(piece.data(), 1, piece.size(), f)) > 0;)
    crc = Crc32Update(crc, piece.data(), got);
  std::fclose(f);
  return ~crc;
}

TEST(KezviewRewrite, SigtermInTheMiddleOfADeleteLeavesTheOldArchiveAndNothingElse) {
  testing::ScratchDir dir;
  const std::string archive = dir.Host("BIG.KEZ");
  const uint32_t crc = WriteLargeArchive(archive);
  PtySession session;
  testing::PtyOptions options;
  options.directory = dir.path();
  options.unset = {"DEDID"};
  ASSERT_TRUE(session.Start(testing::BuiltProgram("KEZVIEW.EXE"), {"BIG.KEZ"}, options));
  ASSERT_TRUE(session.WaitForText("M0.BIN")) << session.screen().Dump();
  session.Send(testing::terminal_keys::Function(8));
  ASSERT_TRUE(session.WaitForText("Do you wish to delete"));
  session.Send(testing::terminal_keys::kEnter);
  // Enter on the progress box is its "Cancel": the cancel prompt then holds the copy in the
  // middle, with the new archive half written beside the old one.
  ASSERT_TRUE(session.WaitForText("        Deleting        ", 10000)) << session.screen().Dump();
  session.Send(testing::terminal_keys::kEnter);
  ASSERT_TRUE(session.WaitForText("Canceled during deleting", 10000)) << session.screen().Dump();
  EXPECT_EQ(dir.List(), std::vector<std::string>({"BIG.KEZ", "~KEZ~VIE.~_~"}));
  session.Signal(SIGTERM);
  EXPECT_EQ(session.Wait(), 128 + SIGTERM);
  EXPECT_EQ(session.ModeProblems(), "");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"BIG.KEZ"});
  EXPECT_EQ(FileCrc(archive), crc);
}

}  // namespace
}  // namespace kez
