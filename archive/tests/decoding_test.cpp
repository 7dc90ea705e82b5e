// The decoding interface over the decoders: stored members in pieces, text members, test
// mode, garbled data, each method to its CRC, and what cancel, a failed write, a bad table,
// short data, missing memory and an unknown method leave behind.
#include "archive/decoding.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "codec/crc32.h"
#include "archive/current_header.h"
#include "codec/decoder_io.h"
#include "codec/huffman_encoder.h"
#include "codec/method4_encoder.h"
#include "platform/dos_files.h"
#include "platform/dos_stream.h"
#include "platform/machine.h"
#include "tests/support/archive_builder.h"
#include "tests/support/bit_stream.h"
#include "tests/support/scratch_dir.h"

namespace kez {
namespace {

using testing::ArchiveBuilder;
using testing::ArchiveImage;
using testing::BitWriter;
using testing::ScratchDir;

struct FatalCalled {};
struct AbortCalled {};

// Records every call as a line of text and answers from scripts.
class FakeDialogs : public UserDialogs {
 public:
  std::vector<std::string> calls;
  std::deque<int> cancel_answers;  // CancelCheck answers in turn; 0 once they run out
  std::deque<int> message_answers;
  int write_error_answer = 1;
  std::function<void()> on_write_error;

  int MessageBox(int row, std::string_view title, TextLines lines,
                 TextLines, int, int) override {
    std::string call = "MessageBox " + std::to_string(row) + " " + std::string(title);
    for (auto l : lines) call += "|" + std::string(l);
    calls.push_back(call);
    int answer = message_answers.empty() ? 1 : message_answers.front();
    if (!message_answers.empty()) message_answers.pop_front();
    return answer;
  }
  int LineEditor(int, std::string_view, TextLines, int, std::string*,
                 bool) override {
    return 1;
  }
  void ProgressBox(int row, std::string_view title, TextLines lines,
                   uint32_t total, uint32_t done) override {
    std::string call = "ProgressBox " + std::to_string(row) + " " + std::string(title);
    for (auto l : lines) call += "|" + std::string(l);
    calls.push_back(call + " " + std::to_string(done) + "/" + std::to_string(total));
  }
  void ProgressUpdate(uint32_t total, uint32_t done) override {
    calls.push_back("Update " + std::to_string(done) + "/" + std::to_string(total));
  }
  void ProgressClose() override { calls.push_back("Close"); }
  bool CancelRequested() override { return false; }
  int CancelCheck(std::string_view title, std::string_view line) override {
    calls.push_back("CancelCheck " + std::string(title) + "|" + std::string(line));
    int answer = cancel_answers.empty() ? 0 : cancel_answers.front();
    if (!cancel_answers.empty()) cancel_answers.pop_front();
    return answer;
  }
  void OutOfMemoryBox() override { calls.push_back("OutOfMemory"); }
  int WriteErrorBox() override {
    calls.push_back("WriteError");
    if (on_write_error) on_write_error();
    return write_error_answer;
  }
  [[noreturn]] void FatalErrorBox() override {
    calls.push_back("Fatal");
    throw FatalCalled{};
  }
  [[noreturn]] void StartupFatal(std::string_view message) override {
    calls.push_back("StartupFatal " + std::string(message));
    throw AbortCalled{};
  }
  [[noreturn]] void Abort() override {
    calls.push_back("Abort");
    throw AbortCalled{};
  }

  std::vector<std::string> Matching(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
};

std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = uint8_t((seed >> 16) % 7 + 'a');  // compressible, not trivial
  }
  return v;
}

std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A methods 1-3 stream of one block in which every symbol is `symbol`, taking no bits, and
// every distance is 0.
std::vector<uint8_t> OneSymbolStream(uint16_t block_size, uint16_t symbol) {
  BitWriter w;
  w.Put(block_size, 16).Put(0, 5).Put(0, 5).Put(0, 9).Put(symbol, 9).Put(0, 5).Put(0, 5);
  return w.bytes();
}

class DecodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::TestMachine machine;
    machine.drives = {{'C', dir.path()}};
    machine.current_drive = 'C';
    machine.write_fault_after = write_fault_after;
    platform::InitTest(machine);
    g_archive = ArchiveState();
  }
  void TearDown() override { Reset(); }

  // Closes what the last member left open, for the next member of a test.
  void Reset() {
    if (context.output) dos::StreamClose(context.output);
    if (context.archive != dos::kNoHandle) dos::CloseFile(context.archive);
    context = DecodingContext();
  }

  // Writes the archive, loads the member's header and positions the archive at its data.
  void Prepare(const ArchiveImage& image, size_t member, ExtractMode mode) {
    dir.Write("T.KEZ", image.span());
    ASSERT_EQ(dos::OpenFile("C:\\T.KEZ", dos::Access::kRead, &context.archive), dos::kOk);
    const testing::MemberLayout& m = image.members[member];
    uint16_t n = Get16(&image.bytes[m.header + 2]);
    g_current_header.basic_header_size = n;
    g_current_header.fields = ParseHeaderFields(&image.bytes[m.basic], n);
    uint32_t at;
    ASSERT_EQ(dos::SeekFile(context.archive, m.data, dos::SeekFrom::kStart, &at), dos::kOk);
    context.mode = mode;
    context.dialogs = &dialogs;
    if (g_current_header.fields.flags & kFlagGarbled) {
      context.garbled = true;
      for (size_t i = 0; i < password.size(); ++i)
        context.key[i] = uint8_t(password[i] + g_current_header.fields.password_modifier);
      context.key_length = uint8_t(password.size());
    }
    if (mode == ExtractMode::kMelt || mode == ExtractMode::kView) {
      bool text = g_current_header.fields.file_type == kTypeText;
      ASSERT_EQ(dos::StreamOpen(&stream, "C:\\OUT.BIN",
                                text ? dos::StreamMode::kWriteText : dos::StreamMode::kWriteBinary),
                dos::kOk);
      context.output = &stream;
      context.output_path = "C:\\OUT.BIN";
    }
  }

  // Runs the decode and closes the output as the caller would.
  int Run() {
    int r = DecodeMember(context);
    if (context.output) {
      dos::StreamClose(context.output);
      context.output = nullptr;
    }
    return r;
  }

  bool CrcMatches() const { return ~context.crc == g_current_header.fields.file_crc; }

  ScratchDir dir;
  FakeDialogs dialogs;
  DecodingContext context;
  dos::Stream stream;
  std::string password;
  int64_t write_fault_after = -1;
};

TEST_F(DecodingTest, StoredMemberIsCopiedInPiecesAlignedToTheFile) {
  std::vector<uint8_t> data = Pattern(10000);
  // Place the member's data at archive position 5,000.
  ArchiveImage probe = ArchiveBuilder().Stored("A.BIN", data).Build();
  ArchiveImage image =
      ArchiveBuilder().Prefix(5000 - probe.members[0].data).Stored("A.BIN", data).Build();
  ASSERT_EQ(image.members[0].data, 5000u);
  Prepare(image, 0, ExtractMode::kMelt);
  context.progress_lines[0] = "A.BIN";
  context.progress_lines[1] = "to";
  context.progress_lines[2] = "C:\\OUT.BIN";
  context.progress_line_count = 3;
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(CrcMatches());
  EXPECT_EQ(dir.Read("OUT.BIN"), data);
  EXPECT_EQ(dialogs.Matching("ProgressBox"),
            std::vector<std::string>{
                "ProgressBox 4 Melting|        Melting         |A.BIN|to|C:\\OUT.BIN 0/10000"});
  // One update per piece (3,192, 4,096, 2,712 bytes), then the 100 % mark.
  EXPECT_EQ(dialogs.Matching("Update"),
            (std::vector<std::string>{"Update 3192/10000", "Update 7288/10000",
                                      "Update 10000/10000", "Update 10000/10000"}));
  EXPECT_EQ(dialogs.Matching("CancelCheck").size(), 3u);
  EXPECT_EQ(dialogs.Matching("CancelCheck")[0],
            "CancelCheck Cancel Melting|Canceled during melting, continue or cancel melting?");
  EXPECT_EQ(dialogs.calls.back(), "Close");
}

TEST_F(DecodingTest, TextMemberLosesBit7AndGetsCrLfWhileTheCrcSeesTheStoredBytes) {
  const std::string stored = "A\xC1\nB";
  ArchiveImage image = ArchiveBuilder().Stored("T.TXT", stored).Type(kTypeText).Build();
  Prepare(image, 0, ExtractMode::kMelt);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(~context.crc, Crc32(stored.data(), stored.size()));
  EXPECT_TRUE(CrcMatches());
  EXPECT_EQ(Text(dir.Read("OUT.BIN")), "AA\r\nB");
}

TEST_F(DecodingTest, TestModeWritesNothingAndLeavesNoFile) {
  std::vector<uint8_t> data = Pattern(30000);
  ArchiveImage image = ArchiveBuilder()
                           .Stored("A.BIN", data)
                           .Encoded("B.BIN", 1, HuffmanEncode(data, 1), data)
                           .Build();
  for (size_t member : {0u, 1u}) {
    Prepare(image, member, ExtractMode::kTest);
    context.progress_lines[0] = "A.BIN";
    context.progress_line_count = 1;
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(CrcMatches()) << member;
    EXPECT_TRUE(dialogs.Matching("ProgressBox")[0].starts_with(
        "ProgressBox 4 Testing|        Testing         |A"))
        << dialogs.Matching("ProgressBox")[0];
    Reset();
  }
  EXPECT_EQ(dir.List(), std::vector<std::string>{"T.KEZ"});
}

TEST_F(DecodingTest, GarbledKeyRunsOnAcrossPiecesAndRefills) {
  password = "abc";
  std::vector<uint8_t> data = Pattern(70000, 7);
  // Stored: pieces of 4,096 - (position % 4,096), then 4,096 (not a multiple of 3); packed:
  // refills of whatever size the decoder takes.
  ArchiveImage image = ArchiveBuilder()
                           .Stored("A.BIN", data)
                           .Garble("abc", 0)
                           .Encoded("B.BIN", 2, HuffmanEncode(data, 2), data)
                           .Garble("abc", 0)
                           .Encoded("C.BIN", 4, Method4Encode(data), data)
                           .Garble("abc", 5)
                           .Build();
  for (size_t member = 0; member < 3; ++member) {
    Prepare(image, member, ExtractMode::kTest);
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(CrcMatches()) << member;
    Reset();
  }
  // The key goes 0, 1, 2, 0, 1, 2 ... over the whole member, never restarting per piece.
  DecodingContext c;
  c.key_length = 3;
  c.key[0] = 1;
  c.key[1] = 2;
  c.key[2] = 4;
  uint8_t bytes[7] = {};
  Unscramble(c, bytes, 4);
  Unscramble(c, bytes + 4, 3);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 7), (std::vector<uint8_t>{1, 2, 4, 1, 2, 4, 1}));
}

TEST_F(DecodingTest, EachMethodDecodesToTheCrcOfTheOriginal) {
  std::vector<uint8_t> data = Pattern(100000, 3);
  for (size_t i = 0; i < data.size(); i += 997) data[i] = uint8_t(i);  // a few rare bytes
  ArchiveBuilder b;
  b.Stored("M0", data);
  for (uint8_t m = 1; m <= 3; ++m)
    b.Encoded("M" + std::to_string(m), m, HuffmanEncode(data, m), data);
  b.Encoded("M4", 4, Method4Encode(data), data);
  ArchiveImage image = b.Build();
  for (size_t member = 0; member < 5; ++member) {
    Prepare(image, member, ExtractMode::kMelt);
    ASSERT_EQ(Run(), 0) << member;
    EXPECT_TRUE(CrcMatches()) << member;
    EXPECT_EQ(dir.Read("OUT.BIN"), data) << member;
    std::vector<std::string> updates = dialogs.Matching("Update");
    ASSERT_FALSE(updates.empty());
    // Methods 1 to 3 count compressed bytes, method 4 decoded bytes, method 0 copied bytes.
    uint32_t total = member >= 1 && member <= 3 ? g_current_header.fields.compressed_size
                                                : uint32_t(data.size());
    EXPECT_EQ(updates.back(), "Update " + std::to_string(total) + "/" + std::to_string(total))
        << member;
    Reset();
    dialogs.calls.clear();
  }
}

TEST_F(DecodingTest, ContinGoesOnAndCancelLeavesThePartialFileToTheCaller) {
  std::vector<uint8_t> data = Pattern(5 * kDictionarySize);
  ArchiveImage image = ArchiveBuilder().Encoded("A.BIN", 1, HuffmanEncode(data, 1), data).Build();
  Prepare(image, 0, ExtractMode::kView);
  dialogs.cancel_answers = {0, 1, 0, 2};
  EXPECT_EQ(Run(), 2);
  // "Contin" after the second piece reopened the progress box with the bytes done so far.
  std::vector<std::string> boxes = dialogs.Matching("ProgressBox");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[0].starts_with("ProgressBox 4 Viewing|        Wait...         ")) << boxes[0];
  EXPECT_EQ(boxes[1].find(" 0/"), std::string::npos);
  EXPECT_EQ(dialogs.Matching("CancelCheck")[0],
            "CancelCheck Cancel Viewing|Canceled during viewing, continue or cancel viewing?");
  // Four pieces were written before "Cancel"; the file stays for the caller to remove.
  std::vector<uint8_t> written = dir.Read("OUT.BIN");
  ASSERT_EQ(written.size(), 4u * kDictionarySize);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
}

class DecodingWriteFaultTest : public DecodingTest {
 protected:
  void SetUp() override {
    write_fault_after = 30000;
    DecodingTest::SetUp();
  }
};

TEST_F(DecodingWriteFaultTest, FailedWriteDeletesThePartialFileBeforeTheResultComesBack) {
  std::vector<uint8_t> data = Pattern(100000);
  ArchiveImage image = ArchiveBuilder()
                           .Stored("A.BIN", data)
                           .Encoded("B.BIN", 3, HuffmanEncode(data, 3), data)
                           .Build();
  bool file_gone_when_asked = false;
  dialogs.on_write_error = [&] { file_gone_when_asked = !dir.Exists("OUT.BIN"); };
  for (int answer : {1, 2}) {
    platform::TestMachine machine;  // a fresh write budget for each member
    machine.drives = {{'C', dir.path()}};
    machine.write_fault_after = 30000;
    platform::InitTest(machine);
    dialogs.write_error_answer = answer;
    file_gone_when_asked = false;
    Prepare(image, size_t(answer - 1), ExtractMode::kMelt);
    EXPECT_EQ(DecodeMember(context), answer);
    EXPECT_EQ(context.output, nullptr);
    EXPECT_TRUE(file_gone_when_asked);
    EXPECT_FALSE(dir.Exists("OUT.BIN"));
    EXPECT_EQ(dialogs.Matching("WriteError").size(), size_t(answer));
    Reset();
  }
}

TEST_F(DecodingTest, BadTableEndsInFatalErrorWithoutLeavingOutput) {
  // Block size, then a code-length count of 31, more than the 19 symbols of that code.
  BitWriter w;
  w.Put(10, 16).Put(31, 5).Put(0, 16);
  std::vector<uint8_t> original(10, 'x');
  ArchiveImage image = ArchiveBuilder().Encoded("BAD", 1, w.bytes(), original).Build();
  Prepare(image, 0, ExtractMode::kMelt);
  EXPECT_THROW(DecodeMember(context), FatalCalled);
  EXPECT_EQ(context.output, nullptr);
  EXPECT_FALSE(dir.Exists("OUT.BIN"));
}

// A header may promise far more than its data holds (damage, or a hostile archive that
// would fill the disk). Past the data the stream reads as zero bits, which decode to
// something for ever; the decode must stop soon after the data is used up, and the member
// must fail its CRC whatever CRC the header claims.
TEST_F(DecodingTest, DataThatEndsLongBeforeTheOriginalSizeStopsAndFailsTheCrc) {
  std::vector<uint8_t> data = Pattern(5000, 9);
  // The header's CRC stays that of the bytes the data really holds, as a forger would set it.
  auto promise_more = [](HeaderFields& f) { f.original_size = 64u << 20; };
  ArchiveBuilder b;
  for (uint8_t m = 1; m <= 3; ++m)
    b.Encoded("M" + std::to_string(m), m, HuffmanEncode(data, m), data).With(promise_more);
  b.Encoded("M4", 4, Method4Encode(data), data).With(promise_more);
  // Zero bits from the start: the most compact way to ask for endless output.
  b.Encoded("Z1", 1, std::vector<uint8_t>(64, 0), data).With(promise_more);
  ArchiveImage image = b.Build();
  for (size_t member = 0; member < 5; ++member) {
    Prepare(image, member, ExtractMode::kMelt);
    ASSERT_EQ(Run(), 0) << member;
    EXPECT_FALSE(CrcMatches()) << member;
    EXPECT_LT(dir.Read("OUT.BIN").size(), size_t(8) << 20) << member;
    Reset();
  }
  // The same promise with a packed size far past the end of the file: the reads that bring
  // nothing stop it as soon, though the header says there is more to read.
  std::vector<uint8_t> packed = HuffmanEncode(data, 1);
  ArchiveImage cut = ArchiveBuilder()
                         .Encoded("CUT", 1, packed, data)
                         .With([](HeaderFields& f) {
                           f.original_size = 64u << 20;
                           f.compressed_size = 1u << 30;
                         })
                         .NoEndMarker()
                         .Build();
  Prepare(cut, 0, ExtractMode::kMelt);
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(CrcMatches());
  EXPECT_LT(dir.Read("OUT.BIN").size(), size_t(8) << 20);
}

TEST_F(DecodingTest, ShortArchiveReads) {
  std::vector<uint8_t> data = Pattern(9000);
  // Stored: the read is retried after the prompt until the user quits.
  ArchiveImage stored = ArchiveBuilder().Stored("A.BIN", data).NoEndMarker().Build();
  stored.Truncate(stored.members[0].data + 6000);
  g_archive.dialogs_active = true;
  dialogs.message_answers = {1, 2};  // "Retry", then " Quit"
  Prepare(stored, 0, ExtractMode::kTest);
  EXPECT_THROW(DecodeMember(context), AbortCalled);
  EXPECT_EQ(dialogs.Matching("MessageBox"),
            (std::vector<std::string>(
                2, "MessageBox 5 Error|Cannot read from the archive, Retry or Quit?")));
  Reset();
  // Packed: the missing bytes read as 0 and only the CRC tells.
  dialogs.calls.clear();
  std::vector<uint8_t> packed = HuffmanEncode(data, 1);
  ArchiveImage cut = ArchiveBuilder().Encoded("B.BIN", 1, packed, data).NoEndMarker().Build();
  cut.Truncate(cut.members[0].data + packed.size() / 2);
  Prepare(cut, 0, ExtractMode::kTest);
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(CrcMatches());
  EXPECT_TRUE(dialogs.Matching("MessageBox").empty());
}

TEST_F(DecodingTest, NoMemoryShowsTheBoxAndStops) {
  std::vector<uint8_t> data = Pattern(5000);
  ArchiveImage image = ArchiveBuilder()
                           .Stored("A.BIN", data)
                           .Encoded("B.BIN", 1, HuffmanEncode(data, 1), data)
                           .Build();
  for (size_t member : {0u, 1u}) {
    Prepare(image, member, ExtractMode::kTest);
    context.work_memory_limit = 1000;
    EXPECT_EQ(Run(), 2);
    Reset();
  }
  EXPECT_EQ(dialogs.Matching("OutOfMemory").size(), 2u);
}

TEST_F(DecodingTest, UnknownMethodIsRefused) {
  ArchiveImage image =
      ArchiveBuilder().Stored("A.BIN", "abc").With([](HeaderFields& f) { f.method = 5; }).Build();
  Prepare(image, 0, ExtractMode::kTest);
  EXPECT_EQ(Run(), kDecodeUnknownMethod);
  EXPECT_TRUE(dialogs.calls.empty());
}

// Members whose first match reaches back before their first byte: they read the starting
// dictionary, which must be the same (all zero) for every member, whatever was decoded before
// and whatever the memory held.
TEST_F(DecodingTest, EveryMemberStartsFromTheSameZeroDictionary) {
  std::vector<uint8_t> noise = Pattern(3 * kDictionarySize, 11);
  // Method 4: a match of 4 bytes from 101 bytes back, then the literal 'Z'.
  BitWriter m4;
  m4.Bits("10 1").Bits("0").Put(100, 9).Bits("0").Put('Z', 8);
  // Methods 1 to 3: 47 bytes from 1 byte back (symbol 300 and distance 0 take no bits).
  const std::vector<uint8_t> m1 = OneSymbolStream(1, 300);
  std::vector<uint8_t> back4(4, 0), back1(47, 0);
  back4.push_back('Z');
  ArchiveImage image = ArchiveBuilder()
                           .Encoded("NOISE1", 1, HuffmanEncode(noise, 1), noise)
                           .Encoded("BACK4", 4, m4.bytes(), back4)
                           .Encoded("NOISE4", 4, Method4Encode(noise), noise)
                           .Encoded("BACK1", 1, m1, back1)
                           .Build();
  for (int round = 0; round < 2; ++round) {
    for (size_t member = 0; member < 4; ++member) {
      SCOPED_TRACE("member " + std::to_string(member) + ", round " + std::to_string(round));
      Prepare(image, member, ExtractMode::kMelt);
      ASSERT_EQ(Run(), 0);
      EXPECT_TRUE(CrcMatches());
      std::vector<uint8_t> out = dir.Read("OUT.BIN");
      if (member == 1) {
        EXPECT_EQ(out, back4);
      }
      if (member == 3) {
        EXPECT_EQ(out, back1);
      }
      Reset();
    }
  }
}

TEST_F(DecodingTest, ModuleLoadStaysInsideTheCallersBlock) {
  // 300 literals "A": the module lands at offset 12 of a block of exactly 12 + 300 bytes.
  std::vector<uint8_t> module(300, 'A');
  ArchiveImage fine = ArchiveBuilder().Encoded("MOD", 1, OneSymbolStream(300, 'A'), module).Build();
  std::vector<uint8_t> block(kModuleDataOffset + module.size(), 0xEE);
  Prepare(fine, 0, ExtractMode::kModuleLoad);
  context.work_block = block.data();
  context.work_block_size = block.size();
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(CrcMatches());
  EXPECT_TRUE(std::all_of(block.begin(), block.begin() + kModuleDataOffset,
                          [](uint8_t b) { return b == 0xEE; }));
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + kModuleDataOffset, block.end()), module);
  EXPECT_TRUE(dialogs.Matching("ProgressBox")[0].starts_with(
      "ProgressBox 4 Making SFX|        Wait...         "))
      << dialogs.Matching("ProgressBox")[0];
  EXPECT_TRUE(dialogs.Matching("CancelCheck").empty());
  Reset();

  // A hostile stream: 10 bytes announced, then matches of 256 bytes each. The block is only
  // as big as the announced size; nothing may be written past it.
  std::vector<uint8_t> small(10, 'A');
  ArchiveImage hostile = ArchiveBuilder().Encoded("MOD", 1, OneSymbolStream(5, 509), small).Build();
  std::vector<uint8_t> tight(kModuleDataOffset + small.size());
  Prepare(hostile, 0, ExtractMode::kModuleLoad);
  context.work_block = tight.data();
  context.work_block_size = tight.size();
  EXPECT_EQ(Run(), kDecodeBlockTooSmall);
  Reset();

  // A block smaller than the announced size is refused before anything is decoded.
  Prepare(fine, 0, ExtractMode::kModuleLoad);
  context.work_block = tight.data();
  context.work_block_size = tight.size();
  EXPECT_EQ(Run(), kDecodeBlockTooSmall);
}

}  // namespace
}  // namespace kez
