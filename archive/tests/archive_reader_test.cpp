// Reading an archive: the first header found behind a prefix, every member header read into
// the store with its positions and totals, volume sets, garbled data, and every reading
// error as a message before the screen is taken over and as a box after.
#include "archive/archive_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/archive_input.h"
#include "codec/crc32.h"
#include "archive/current_header.h"
#include "archive/file_store.h"
#include "archive/member_io.h"
#include "archive/panel_texts.h"
#include "platform/machine.h"
#include "tests/support/archive_builder.h"
#include "tests/support/archive_machine_test.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scratch_dir.h"

namespace kez {
namespace {

using testing::ArchiveBuilder;
using testing::ArchiveImage;
using testing::RecordingDialogs;
using testing::StartupFatalError;

// Stands in for the viewer's panel: it draws nothing and keeps the last title, the last lines and
// how often each method ran. Unlike the panel of the contract it does not sort in ReadingDone, so
// after a read the store still holds the members in archive order.
class RecordingPanel : public ReaderPanel {
 public:
  void ReadingStarts(std::string_view t) override { title = t; ++starts; }
  void ReadingDone(const ArchiveLines& l) override { lines = l; ++done; }
  void Redraw() override {
    ++redraws;
    // The number of boxes at the moment of the redraw is what puts the two recordings in one
    // order: a 2 means the redraw came after the second box and before the third.
    if (boxes) redrawn_after.push_back(boxes->size());
  }
  std::string title;
  ArchiveLines lines;
  // Nothing sets these back between reads, so a test that reads several times sees running sums.
  int starts = 0, done = 0, redraws = 0;
  // When set: for each redraw, how many boxes had been asked by then.
  const std::vector<testing::BoxCall>* boxes = nullptr;
  std::vector<size_t> redrawn_after;
};

// The reader works on globals (g_archive, the input window, the store), so a test that reads
// several archives closes one and, where old state could leak into the next result, assigns a
// fresh ArchiveState before the next. The dialogs and the panel live as long as the test and keep
// recording across its reads.
class ReaderTest : public testing::ArchiveMachineTest {
 protected:
  // The start-up reading as the viewer runs it: dialogs inactive up to the main header,
  // active from the member headers on (the screen is up by then). What it ended with: a
  // start-up error's message, the first line of the first box it asked, "" when it read
  // the archive, or "no header" when the first-header search found nothing.
  std::string StartupRead(const ArchiveImage& image) {
    g_archive.name = Put(image);
    try {
      if (!StartupOpen(dialogs_)) return "no header";
      // From here on an error no longer ends in StartupFatalError but asks a box. Set any earlier,
      // an error of the main header would take the box way too and the two stages could not be
      // told apart.
      g_archive.dialogs_active = true;
      std::string name_buffer;
      StartupReadMembers(dialogs_, panel_, name_buffer);
    } catch (const StartupFatalError& e) {
      return e.what();
    } catch (const testing::UnscriptedBox&) {
      // RecordingDialogs throws this when a message box is asked and no answer is left. The result
      // is the first message recorded, not the last, so a test that expects several messages in
      // turn must clear dialogs_.boxes between its reads.
      return dialogs_.MessageFirstLines().front();
    }
    return "";
  }

  // Opens the archive with dialogs active (as after the screen was set up).
  void OpenActive(const ArchiveImage& image) {
    g_archive.name = Put(image);
    // On failure ASSERT_TRUE leaves this helper but not the test that called it, which then runs
    // on with an archive that was not opened.
    ASSERT_TRUE(StartupOpen(dialogs_));
    g_archive.dialogs_active = true;
    g_archive.length = uint32_t(image.bytes.size());
  }

  // Returns a copy, because the address points into a page that is mapped on access and a later
  // access may put another page there. The index is the place in the store, which here equals the
  // place in the archive.
  FileEntry Entry(uint16_t index) { return *RecordAddress(index); }

  RecordingDialogs dialogs_;
  RecordingPanel panel_;
};

// A pattern that can be worked out again: Bytes(3, 1) is 1, 8, 15, and it repeats after 256 bytes.
// Neighbours always differ by 7 (modulo 256), so the id pair 60h EAh cannot turn up inside such
// data and be taken for a header.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + seed);
  return v;
}

TEST_F(ReaderTest, FirstHeaderIsFoundBehindPrefixesUpTo24996Bytes) {
  struct Case { size_t prefix; bool found; };
  // The last two cases hold the limit of the search from both sides: a header at offset 24,996 is
  // still found, one byte further on it is not.
  for (const Case c : {Case{0, true}, Case{20000, true}, Case{24996, true}, Case{24997, false}}) {
    SCOPED_TRACE(c.prefix);
    g_archive = ArchiveState{};
    const ArchiveImage image = ArchiveBuilder().Prefix(c.prefix).Stored("A.TXT", "abc").Build();
    EXPECT_EQ(StartupRead(image), c.found ? "" : "no header");
    if (c.found) {
      EXPECT_EQ(g_archive.start_offset, c.prefix);
      EXPECT_EQ(g_archive.member_count, 1);
    }
    CloseArchive();
  }
}

TEST_F(ReaderTest, CandidatesInThePrefixWithOversizeOrBadCrcArePassedOver) {
  // A prefix with an id pair and size 2601, then one with a valid size but wrong CRC, then
  // one whose record would run past the end of the file.
  std::vector<uint8_t> prefix(3000, 0x90);
  // The size follows the id pair with its low byte first: 0A29h is 2,560 + 41 = 2,601, one more
  // than the largest basic header accepted.
  const uint8_t oversize[] = {0x60, 0xEA, 0x29, 0x0A};  // 2601
  std::copy(std::begin(oversize), std::end(oversize), prefix.begin() + 100);
  const ArchiveImage decoy = ArchiveBuilder().Build();
  std::copy(decoy.bytes.begin(), decoy.bytes.end(), prefix.begin() + 1000);
  // Two id bytes and two size bytes come first, so offset 10 is the seventh byte of the basic
  // header. Id and size stay valid, which leaves the CRC as the reason to pass this candidate over
  // and go on to offset 3,000.
  prefix[1000 + 10] ^= 0xFF;  // a byte of its basic header: the CRC no longer matches
  const ArchiveImage image =
      ArchiveBuilder().Prefix(prefix).Stored("A.TXT", "abc").Build();
  EXPECT_EQ(StartupRead(image), "");
  EXPECT_EQ(g_archive.start_offset, 3000u);

  // A candidate near the end whose size reaches past the end is no header either.
  std::vector<uint8_t> tail = {0x90, 0x90, 0x60, 0xEA, 0x10, 0x00, 1, 2, 3};
  ArchiveImage not_archive;
  not_archive.bytes = tail;
  CloseArchive();
  EXPECT_EQ(StartupRead(not_archive), "no header");
}

// The builder calls that follow a Stored apply to that member: comment, extended headers,
// attributes and type go to the first one, start position and garbling to the second. The prefix
// of 777 bytes shifts everything, so a position counted from the archive's start instead of the
// file's would show at once.
TEST_F(ReaderTest, PositionsTotalsAndEntriesAfterReading) {
  const auto data0 = Bytes(300, 1);
  const auto data1 = Bytes(5000, 2);
  const ArchiveImage image = ArchiveBuilder()
                                 .Prefix(777)
                                 .MainComment("archive comment")
                                 .MainFlags(kFlagBackup | kFlagVolume)
                                 .MainDate(PackDosDateTime(2001, 12, 31, 23, 59, 58))
                                 .MainExtended(Bytes(40, 3))
                                 .Stored("DIR\\SUB/FIRST.TXT", data0)
                                 .Comment("member comment")
                                 .Extended(Bytes(17, 4))
                                 .Extended(Bytes(3000, 5))
                                 .Attributes(0x21)
                                 .Type(kTypeText)
                                 .Stored("SECOND.BIN", data1)
                                 .StartPosition(123456)
                                 .Garble("pw", 3)
                                 .Build();
  ASSERT_EQ(StartupRead(image), "");
  const ArchiveState& a = g_archive;
  EXPECT_EQ(a.start_offset, 777u);
  EXPECT_EQ(a.first_member_position, image.members[0].header);
  EXPECT_EQ(a.end_marker_position, image.end_marker);
  EXPECT_EQ(a.comment_length, 16);  // with its NUL
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image.bytes[a.comment_position])),
            "archive comment");
  EXPECT_TRUE(a.backup);
  EXPECT_TRUE(a.multi_volume);
  EXPECT_EQ(a.member_count, 2);
  // Both members are stored, so original and compressed totals agree: 300 + 5,000.
  EXPECT_EQ(a.total_original, 5300u);
  EXPECT_EQ(a.total_compressed, 5300u);

  const FileEntry e0 = Entry(0);
  EXPECT_STREQ(e0.short_name, "FIRST.TXT");
  // Both kinds of separator end a directory part: "DIR\" and "SUB/" take four characters each, so
  // the file name proper starts at 8.
  EXPECT_EQ(+e0.file_spec_position, 8);
  // The unary plus hands gtest a temporary value instead of a reference to the record's field, and
  // it makes a uint8_t print as a number rather than as a character.
  EXPECT_EQ(+e0.header_position, image.members[0].header);
  // The first header is 30 bytes long when it has no start position, and the name comes right
  // behind it.
  EXPECT_EQ(+e0.name_position, image.members[0].basic + 30);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image.bytes[e0.comment_position])),
            "member comment");
  EXPECT_EQ(+e0.data_position, image.members[0].data);
  EXPECT_EQ(+e0.compressed_size, 300u);
  EXPECT_EQ(+e0.file_crc, Crc32(data0.data(), data0.size()));
  EXPECT_EQ(+e0.attributes, 0x21);
  EXPECT_EQ(+e0.file_type, kTypeText);
  EXPECT_EQ(+e0.basic_header_size, Get16(&image.bytes[image.members[0].header + 2]));
  EXPECT_EQ(+e0.index, 0);
  EXPECT_EQ(+e0.selected, 0);
  EXPECT_EQ(+e0.working_mark, 0);

  const FileEntry e1 = Entry(1);
  EXPECT_STREQ(e1.short_name, "SECOND.BIN");
  // The 30 bytes of the plain first header and four more for the start position.
  EXPECT_EQ(+e1.first_header_size, 34);
  EXPECT_EQ(+e1.flags, kFlagExtFile | kFlagGarbled);
  EXPECT_EQ(+e1.password_modifier, 3);
  EXPECT_EQ(+e1.data_position, image.members[1].data);
  EXPECT_EQ(+e1.index, 1);
  // The current-header variables hold the last header read.
  EXPECT_EQ(g_current_header.fields.start_position, 123456u);
  EXPECT_EQ(g_current_header.fields.original_size, 5000u);

  // The progress box is the one box recorded, so the reading asked no message.
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].kind, "progress");
  EXPECT_EQ(dialogs_.boxes[0].row, 5);
  EXPECT_EQ(dialogs_.boxes[0].title, "Reading");
  EXPECT_EQ(dialogs_.boxes[0].lines, std::vector<std::string>{"Reading content of archive"});
  EXPECT_FALSE(dialogs_.progress_open);
  EXPECT_EQ(panel_.starts, 1);
  EXPECT_EQ(panel_.done, 1);
  EXPECT_EQ(panel_.redraws, 1);
  EXPECT_EQ(panel_.title, "KEZ View C:\\A.KEZ");
  EXPECT_EQ(panel_.lines.totals, "   2 file(s)       5300       5300 1.000 ");
  EXPECT_EQ(panel_.lines.date_time, "01-12-31 23:59:58");
  EXPECT_EQ(panel_.lines.flags, "               *    V");
}

// The 1,000 bytes are split 400, 400 and 200, so the parts start at 0, 400 and 800. Each part is
// read as a member of its own, with the size and the CRC of its piece, not of the whole file. The
// last part lacks kFlagVolume, yet multi_volume must be set for its archive as well.
TEST_F(ReaderTest, VolumeSetPartsCarryTheirFlagsAndStartPositions) {
  const auto data = Bytes(1000, 6);
  std::vector<ArchiveBuilder> volumes = testing::VolumeSet("DATA.BIN", data, {400, 400, 200});
  volumes[2].Stored("LAST.TXT", "end");
  struct Expected { uint8_t flags; uint32_t start; uint32_t size; size_t members; };
  const Expected expected[] = {{kFlagVolume, 0, 400, 1},
                               {kFlagVolume | kFlagExtFile, 400, 400, 1},
                               {kFlagExtFile, 800, 200, 2}};
  for (size_t v = 0; v < volumes.size(); ++v) {
    SCOPED_TRACE(v);
    g_archive = ArchiveState{};
    const ArchiveImage image = volumes[v].Build();
    ASSERT_EQ(StartupRead(image), "");
    EXPECT_TRUE(g_archive.multi_volume);
    EXPECT_EQ(g_archive.member_count, expected[v].members);
    const FileEntry part = Entry(0);
    EXPECT_EQ(+part.flags, expected[v].flags);
    EXPECT_EQ(+part.original_size, expected[v].size);
    EXPECT_EQ(+part.file_crc, Crc32(&data[expected[v].start], expected[v].size));
    EXPECT_EQ(+part.first_header_size, v == 0 ? 30 : 34);
    // The first part has no start position; at offset 30 of its basic header the name begins
    // instead.
    if (v > 0) {
      EXPECT_EQ(Get32(&image.bytes[image.members[0].basic + 30]), expected[v].start);
    }
    CloseArchive();
  }
}

TEST_F(ReaderTest, GarbledDataIsScrambledWithTheKey) {
  const auto data = Bytes(10, 8);
  const ArchiveImage image = ArchiveBuilder().Stored("G.BIN", data).Garble("abc", 2).Build();
  // Each key byte is a password character plus the modifier, so "abc" with 2 becomes "cde". The
  // key repeats every three bytes: data byte 4 is combined with key[1], 'd'.
  const uint8_t key[] = {'a' + 2, 'b' + 2, 'c' + 2};
  for (size_t i = 0; i < data.size(); ++i)
    EXPECT_EQ(image.bytes[image.members[0].data + i], data[i] ^ key[i % 3]) << i;
  ASSERT_EQ(StartupRead(image), "");
  EXPECT_EQ(+Entry(0).file_crc, Crc32(data.data(), data.size()));  // of the plain data
}

TEST_F(ReaderTest, StartupErrorsBeforeTheScreenEndAndAfterItAreBoxes) {
  const ArchiveBuilder good = ArchiveBuilder().Stored("A.TXT", "abc").Stored("B.TXT", "defg");
  const ArchiveImage base = good.Build();
  struct Case {
    const char* what;
    ArchiveImage image;
    std::string message;
  };
  std::vector<Case> cases;
  // The damage sits in the second member's header, so the reader has already taken in a good
  // member when it meets it.
  cases.push_back({"member bad id", ArchiveImage(base).Set8(base.members[1].header, 0x61),
                   "There is one bad file header in archive"});
  cases.push_back({"member size 2601",
                   ArchiveBuilder().Stored("A.TXT", "abc").BasicSize(2601).Build(),
                   "There is one bad file header in archive"});
  // The counterpart of the case above: 2,600 is the largest size accepted, and the archive reads
  // without a message.
  cases.push_back({"member size 2600",
                   ArchiveBuilder().Stored("A.TXT", "abc").BasicSize(2600).Build(), ""});
  cases.push_back({"member CRC", ArchiveImage(base).Set8(base.members[1].basic + 12, 0x55),
                   "Archive contains crippled file headers"});
  cases.push_back({"no members", ArchiveBuilder().Build(), "There are no files in archive"});
  // The cut leaves the end marker's id pair but not its size word. An archive that stops there is
  // a read error with the Retry prompt, not a quiet end of the list.
  cases.push_back({"truncated", ArchiveImage(base).Truncate(base.end_marker + 2),
                   "Cannot read from the archive, Retry or Quit?"});
  // Skipping the data goes past the end of the file without complaint; the error comes with the
  // next header read.
  cases.push_back({"truncated in data", ArchiveImage(base).Truncate(base.members[1].data + 1),
                   "Cannot read from the archive, Retry or Quit?"});
  // An oversize main header is passed over by the first-header search, so the answer is that
  // nothing was found, whereas the same size in a member header is reported as a bad header.
  cases.push_back({"main size 2601", ArchiveBuilder().MainBasicSize(2601).Build(), "no header"});
  ArchiveImage end_first;
  // An id pair with size 0 is accepted by the search but stands for the end of an archive. Found
  // where the main header belongs, it gives an error of its own instead of "no header".
  end_first.bytes = {0x60, 0xEA, 0, 0, 0, 0, 0, 0, 0x60, 0xEA, 0, 0};
  cases.push_back({"end marker as main header", end_first, "Invalid comment header"});
  ArchiveImage tiny;
  tiny.bytes = {0x60, 0xEA, 0};
  cases.push_back({"three bytes", tiny, "no header"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_archive = ArchiveState{};
    // StartupRead answers with the first message recorded, so boxes left from an earlier case
    // would be reported as the result of this one.
    dialogs_.boxes.clear();
    EXPECT_EQ(StartupRead(c.image), c.message);
    CloseArchive();
  }
}

TEST_F(ReaderTest, MissingArchiveCannotBeOpened) {
  g_archive.name = "C:\\MISSING.KEZ";
  try {
    StartupOpen(dialogs_);
    // FAIL() returns from the test and throws nothing, so the catch below cannot swallow it.
    FAIL() << "opened a missing archive";
  } catch (const StartupFatalError& e) {
    EXPECT_STREQ(e.what(), "Can't open C:\\MISSING.KEZ");
  }
}

// ReadAllHeaders hands a bad header back as a result code; turning the code into a box is left to
// StartupReadMembers.
TEST_F(ReaderTest, ActiveDialogsReturnTheHeaderResults) {
  const ArchiveImage base = ArchiveBuilder().Stored("A.TXT", "abc").Stored("B.TXT", "de").Build();
  struct Case { const char* what; ArchiveImage image; int result; };
  const Case cases[] = {
      {"bad id", ArchiveImage(base).Set8(base.members[1].header + 1, 0), kHeaderBad},
      {"size 2601", ArchiveImage(base).Set16(base.members[1].header + 2, 2601), kHeaderBad},
      {"crc", ArchiveImage(base).Set8(base.members[0].basic + 30, 'X'), kHeaderCrcError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenActive(c.image);
    EXPECT_EQ(ReadAllHeaders(dialogs_, panel_), c.result);
    // The progress box must be closed on the error returns as well, or it would stay on the screen
    // under the caller's message.
    EXPECT_FALSE(dialogs_.progress_open);
    CloseArchive();
  }
}

TEST_F(ReaderTest, ShortReadIsRetriedAfterThePrompt) {
  const ArchiveImage full =
      ArchiveBuilder().Stored("A.TXT", Bytes(3000, 9)).Stored("B", "x").Build();
  // Three bytes of the second header remain: the id pair and half of the size word, so the short
  // read happens in the middle of a word.
  const ArchiveImage cut = ArchiveImage(full).Truncate(full.members[1].header + 3);
  OpenActive(cut);
  // The first prompt finds the rest of the file in place (a disk put back in the drive).
  dialogs_.on_box = [&](const testing::BoxCall& box) {
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.lines, std::vector<std::string>{"Cannot read from the archive, Retry or Quit?"});
    EXPECT_EQ(box.buttons, (std::vector<std::string>{"Retry", " Quit"}));
    EXPECT_EQ(box.esc_button, 2);
    EXPECT_EQ(box.focus, 1);
    // The whole file goes under the same name while the stream is open. The retry must therefore
    // repeat the read from where it began: bytes of the failed attempt that were kept or lost
    // would spoil the second header.
    dir_.Write("A.KEZ", full.span());
  };
  // Answers are button numbers counted from 1: here 1 is "Retry" and 2 is " Quit".
  dialogs_.answers = {1};
  EXPECT_EQ(ReadAllHeaders(dialogs_, panel_), 0);
  EXPECT_EQ(g_archive.member_count, 2);
  EXPECT_EQ(dialogs_.MessageFirstLines().size(), 1u);

  // Without the rest, " Quit" is the only way out.
  CloseArchive();
  dir_.Write("A.KEZ", cut.span());
  OpenActive(cut);
  // The callback would restore the whole file at the first prompt and the read would succeed.
  dialogs_.on_box = nullptr;
  // Two retries fail against the cut file and the third prompt ends the program. The empty answer
  // list afterwards shows that all three prompts were asked.
  dialogs_.answers = {1, 1, 2};
  EXPECT_THROW(ReadAllHeaders(dialogs_, panel_), testing::AbortError);
  EXPECT_TRUE(dialogs_.answers.empty());
}

TEST_F(ReaderTest, MemberDataIsSkippedWithoutReadingIt) {
  // Reads fail after 40,000 bytes; the headers lie around a megabyte of data.
  platform::TestMachine machine;
  // The data alone is 1,048,576 bytes, so reading through it instead of seeking over it would hit
  // the fault long before the second header.
  machine.read_fault_after = 40000;
  Start(machine);
  const ArchiveImage image = ArchiveBuilder()
                                 .Stored("BIG.DAT", std::vector<uint8_t>(1 << 20, 0x5A))
                                 .Stored("SMALL.TXT", "abc")
                                 .Build();
  EXPECT_EQ(StartupRead(image), "");
  EXPECT_EQ(g_archive.member_count, 2);
}

TEST_F(ReaderTest, WindowEdges) {
  // An archive whose last byte is alone in its 2,048-byte window is read to its end, and
  // words and blocks that straddle window boundaries come through whole.
  for (size_t prefix = 2048 - 130; prefix < 2048 + 8; ++prefix) {
    ArchiveBuilder b;
    b.Prefix(prefix).Stored("A.TXT", "0123456789");
    ArchiveImage image = b.Build();
    SCOPED_TRACE(image.bytes.size());
    g_archive = ArchiveState{};
    EXPECT_EQ(StartupRead(image), "");
    EXPECT_EQ(g_archive.member_count, 1);
    EXPECT_EQ(g_archive.end_marker_position, image.end_marker);
    // The fields come from the header wherever the window boundary cut it.
    const FileEntry e = Entry(0);
    EXPECT_STREQ(e.short_name, "A.TXT");
    EXPECT_EQ(+e.compressed_size, 10u);
    EXPECT_EQ(+e.data_position, image.members[0].data);
    // The comment field follows the name: 30 bytes of first header, five characters of "A.TXT" and
    // the NUL.
    EXPECT_EQ(+e.comment_position, image.members[0].basic + 30 + 6);
    CloseArchive();
  }
  // The window itself: aligned start, and a refill only where the read position left it.
  ArchiveImage big;
  big.bytes = Bytes(12000, 0);
  g_archive = ArchiveState{};
  g_archive.name = Put(big);
  ASSERT_EQ(dos::OpenFile(g_archive.name, dos::Access::kRead, &g_archive.stream), dos::kOk);
  // The last byte of the first window: the word's low byte comes from there and its high byte from
  // a refill at 2,048.
  g_archive.read_position = 2047;
  RepositionInput();
  EXPECT_EQ(g_input_window.start, 0u);
  EXPECT_EQ(InputWord(dialogs_), uint16_t(big.bytes[2047] | big.bytes[2048] << 8));
  EXPECT_EQ(g_input_window.start, 2048u);
  // The word left the position at 2,049, so the skip ends at 7,049 and the block runs to 10,049.
  // Its last byte lies in the window from 8,192 to 10,239, which the file of 12,000 bytes fills
  // completely.
  SkipInput(5000);
  uint8_t block[3000];
  uint32_t crc = kCrc32Preset;
  InputBlock(dialogs_, block, sizeof block, &crc);
  EXPECT_EQ(g_archive.read_position, 2049u + 5000 + 3000);
  // The running CRC starts from the preset and is handed back without the final inversion, which
  // is left to the caller.
  EXPECT_EQ(~crc, Crc32(&big.bytes[7049], 3000));
  EXPECT_EQ(g_input_window.start, 8192u);
  EXPECT_EQ(g_input_window.fill, 2048u);
}

TEST_F(ReaderTest, DirectReadsFollowTheStream) {
  ArchiveImage image;
  image.bytes = Bytes(100, 3);
  g_archive.name = Put(image);
  ASSERT_EQ(dos::OpenFile(g_archive.name, dos::Access::kRead, &g_archive.stream), dos::kOk);
  SeekArchive(10);
  EXPECT_EQ(DirectLong(dialogs_), Get32(&image.bytes[10]));
  EXPECT_EQ(g_archive.read_position, 14u);
  uint8_t block[20];
  uint32_t crc = kCrc32Preset;
  DirectBlock(dialogs_, block, sizeof block, &crc);
  EXPECT_EQ(~crc, Crc32(&image.bytes[14], 20));
  EXPECT_EQ(g_archive.read_position, 34u);
  // Byte 99 is the last of the 100, so the first read below succeeds and the second meets the end
  // of the file.
  SeekArchive(99);
  DirectByte(dialogs_);
  EXPECT_THROW(DirectByte(dialogs_), StartupFatalError);  // dialogs inactive: fatal
}

TEST_F(ReaderTest, TotalsLineChangesFormAtTenThousandMembers) {
  for (uint16_t count : {9999, 10000}) {
    ArchiveBuilder b;
    for (uint16_t i = 0; i < count; ++i) b.Stored("F" + std::to_string(i), "ab");
    g_archive = ArchiveState{};
    ASSERT_EQ(StartupRead(b.Build()), "");
    EXPECT_EQ(g_archive.member_count, count);
    // Up to 9,999 members the count fits its four columns; with a fifth digit the words behind it
    // are shortened so that the sizes still fit the line. The sizes are two bytes a member, 19,998
    // and 20,000.
    EXPECT_EQ(panel_.lines.totals, count == 9999 ? "9999 file(s)      19998      19998 1.000 "
                                                 : "10000 files       20000      20000 1.000 ");
    CloseArchive();
  }
}

TEST_F(ReaderTest, FullStoreOffersThePartRead) {
  platform::TestMachine machine;
  // Without EMS and XMS the store gets by on conventional memory, where it holds 2,760 records: 12
  // pages of 230.
  machine.ems_kb = 0;
  machine.xms_kb = 0;
  Start(machine);
  // As many members as the store holds: the end marker behind the last one is still read.
  ArchiveBuilder b;
  for (int i = 0; i < 2760; ++i) b.Stored("F" + std::to_string(i), "");
  EXPECT_EQ(StartupRead(b.Build()), "");
  EXPECT_EQ(g_archive.member_count, 2760);
  CloseArchive();

  // The builder keeps its members after Build, so this makes 2,761, one more than fits.
  b.Stored("ONE.MORE", "");
  const ArchiveImage image = b.Build();
  g_archive = ArchiveState{};
  EXPECT_EQ(StartupRead(image), "Number of files exceeded what your system can handle");
  CloseArchive();

  g_archive = ArchiveState{};
  OpenActive(image);
  // Going on with a part counts as success: the result is 0 and the members read so far stay
  // listed.
  dialogs_.answers = {1};  // "Contin"
  EXPECT_EQ(ReadAllHeaders(dialogs_, panel_), 0);
  EXPECT_EQ(g_archive.member_count, 2760);
  ASSERT_EQ(dialogs_.boxes.back().kind, "message");
  EXPECT_EQ(dialogs_.boxes.back().lines,
            (std::vector<std::string>{"Number of files exceeded what your system can handle",
                                      "continue with a part of archive or quit the program?"}));
}

TEST_F(ReaderTest, CancelDuringReadingAsksTwiceBeforeQuitting) {
  ArchiveBuilder b;
  for (int i = 0; i < 5; ++i) b.Stored("F" + std::to_string(i), "abc");
  const ArchiveImage image = b.Build();
  OpenActive(image);
  // One entry is used up each time the reader asks whether the user cancelled, so the cancel comes
  // at the second question. "Contin" in the first box goes on at once, without the "really" box.
  dialogs_.cancels = {false, true};
  dialogs_.answers = {1};  // "Contin"
  EXPECT_EQ(ReadAllHeaders(dialogs_, panel_), 0);
  EXPECT_EQ(g_archive.member_count, 5);
  EXPECT_EQ(dialogs_.MessageFirstLines(),
            std::vector<std::string>{"Canceled during reading, continue or quit the program?"});

  CloseArchive();
  OpenActive(image);
  dialogs_.boxes.clear();
  dialogs_.cancels = {true, true};
  // The first cancel is taken back at the second question and reading goes on; the next cancel is
  // confirmed in both boxes and ends in AbortError.
  dialogs_.answers = {2, 1, 2, 2};  // Quit, Contin at "Really"; then Quit, Quit
  EXPECT_THROW(ReadAllHeaders(dialogs_, panel_), testing::AbortError);
  EXPECT_EQ(dialogs_.MessageFirstLines(),
            (std::vector<std::string>{"Canceled during reading, continue or quit the program?",
                                      "Do you really to quit the program?",
                                      "Canceled during reading, continue or quit the program?",
                                      "Do you really to quit the program?"}));
  EXPECT_EQ(g_archive.member_count, 1);  // stopped while the second member was read
}

TEST_F(ReaderTest, OpenAndVerifyExplainsWhatIsWrong) {
  ArchiveImage tiny;
  tiny.bytes = {'a', 'b', 'c'};
  ArchiveImage end_first;
  end_first.bytes = {0x60, 0xEA, 0, 0, 0, 0, 0, 0};
  struct Case { ArchiveImage image; std::string first, second; };
  const Case cases[] = {
      {tiny, "File is not an KEZ archive!", "Quit or read a new one?"},
      {end_first, "Invalid comment header", "Quit the program or read a new archive?"},
  };
  g_archive.dialogs_active = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    dialogs_.boxes.clear();
    g_archive.name = Put(c.image);
    // OpenAndVerify works on a stream that is already open, so the file is opened here first.
    ASSERT_EQ(dos::OpenFile(g_archive.name, dos::Access::kRead, &g_archive.stream), dos::kOk);
    dialogs_.answers = {2};  // "Reread"
    // False after "Reread" tells the caller to ask for another name.
    EXPECT_FALSE(OpenAndVerify(dialogs_));
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].lines, (std::vector<std::string>{c.first, c.second}));
    EXPECT_EQ(dialogs_.boxes[0].buttons, (std::vector<std::string>{" Quit", "Reread"}));
    EXPECT_EQ(dialogs_.boxes[0].focus, 1);
    EXPECT_EQ(dialogs_.boxes[0].esc_button, 2);
    CloseArchive();
  }
}

TEST_F(ReaderTest, ReadNewArchiveNormalisesTheTypedName) {
  const ArchiveImage empty = ArchiveBuilder().Build();
  const ArchiveImage good = ArchiveBuilder().Stored("A.TXT", "abc").Build();
  Put(empty, "EMPTY.KEZ");
  Put(good, "ARC.KEZ");
  Put(good, "NOEXT");
  g_archive.dialogs_active = true;
  std::string buffer = "C:\\MISSING.KEZ";
  // The first value is how the editor was left: 0 for Enter, 1 for Esc. A name without an
  // extension gets .KEZ, so "c:\empty" opens EMPTY.KEZ; a final dot asks for no extension and is
  // dropped, so "c:\noext." opens NOEXT. Names are put in upper case.
  dialogs_.edits = {{0, "c:\\missing"}, {0, "c:\\empty"}, {0, "c:\\noext."}};
  dialogs_.answers = {2, 2};  // "Reread" after each failure
  ReadNewArchive(dialogs_, panel_, buffer, false);
  EXPECT_EQ(g_archive.name, "C:\\NOEXT");
  EXPECT_EQ(g_archive.member_count, 1);
  EXPECT_EQ(dialogs_.MessageFirstLines(),
            (std::vector<std::string>{"Error - Cannot open archive",
                                      "There are no files in archive"}));
  EXPECT_EQ(dialogs_.boxes[0].title, "Read new archive");
  EXPECT_EQ(dialogs_.boxes[0].width, 68);
  EXPECT_EQ(dialogs_.boxes[0].text, "C:\\MISSING.KEZ");  // proposed as the caller left it
  EXPECT_EQ(panel_.redraws, 2);  // after "Cannot open", and with the archive read

  // Esc with rereading allowed reopens the archive read before, whatever was typed.
  dialogs_.boxes.clear();
  // ARC.KEZ exists and could be read, so the name staying NOEXT shows that Esc ignored the typed
  // text.
  dialogs_.edits = {{1, "C:\\ARC"}};
  ReadNewArchive(dialogs_, panel_, buffer, true);
  EXPECT_EQ(g_archive.name, "C:\\NOEXT");
  EXPECT_NE(g_archive.stream, dos::kNoHandle);
  EXPECT_EQ(dialogs_.MessageFirstLines().size(), 0u);
  EXPECT_EQ(panel_.redraws, 3);
}

TEST_F(ReaderTest, TheCannotOpenBoxIsClearedBeforeTheNameIsAskedAgain) {
  Put(ArchiveBuilder().Stored("A.TXT", "abc").Build(), "ARC.KEZ");
  g_archive.dialogs_active = true;
  std::string buffer = "C:\\MISSING.KEZ";
  dialogs_.edits = {{0, "c:\\missing"}, {0, "c:\\arc"}};
  dialogs_.answers = {2};  // "Reread"
  // Must be set before the read, as the redraw to be checked happens inside it.
  panel_.boxes = &dialogs_.boxes;
  ReadNewArchive(dialogs_, panel_, buffer, false);
  ASSERT_GE(dialogs_.boxes.size(), 3u);  // editor, "Cannot open", editor, reading
  EXPECT_EQ(dialogs_.boxes[1].lines[0], "Error - Cannot open archive");
  EXPECT_EQ(dialogs_.boxes[2].title, "Read new archive");
  // Otherwise the editor, a smaller box, is drawn among what is left of the error box.
  EXPECT_EQ(panel_.redrawn_after.front(), 2u);
}

TEST_F(ReaderTest, StartupWithActiveDialogsRereadsAfterABadArchive) {
  const ArchiveImage base = ArchiveBuilder().Stored("A.TXT", "abc").Stored("B", "x").Build();
  Put(ArchiveBuilder().Stored("OK.TXT", "fine").Build(), "GOOD.KEZ");
  // Damages the second member's basic header, so its CRC fails after one good member. Unlike
  // ReadAllHeaders alone, StartupReadMembers then asks and, on "Reread", goes on to the name
  // editor until an archive is read.
  OpenActive(ArchiveImage(base).Set8(base.members[1].basic + 3, 9));
  dialogs_.answers = {2};  // "Reread"
  dialogs_.edits = {{0, "C:\\GOOD.KEZ"}};
  std::string buffer;
  StartupReadMembers(dialogs_, panel_, buffer);
  EXPECT_EQ(dialogs_.MessageFirstLines(),
            std::vector<std::string>{"Archive contains crippled file headers"});
  const auto editor = std::find_if(dialogs_.boxes.begin(), dialogs_.boxes.end(),
                                   [](const testing::BoxCall& b) { return b.kind == "editor"; });
  ASSERT_NE(editor, dialogs_.boxes.end());
  // The entry just before the editor is the box that led to it; a message was asked first, so
  // there is one.
  EXPECT_EQ(editor[-1].lines, (std::vector<std::string>{"Archive contains crippled file headers",
                                                       "Quit or read a new one?"}));
  EXPECT_EQ(editor->text, "C:\\A.KEZ");  // the name buffer got the archive name
  EXPECT_EQ(g_archive.name, "C:\\GOOD.KEZ");
  EXPECT_EQ(g_archive.member_count, 1);
  EXPECT_STREQ(Entry(0).short_name, "OK.TXT");
}

// The directories give way to "..." when the name is too long, while the drive, a leading
// backslash and the file name stay. A name of 19 characters is still shown whole, the ones of 24
// are shortened.
TEST(PanelTexts, WindowTitle) {
  struct Case { const char* name; const char* title; };
  const Case cases[] = {
      {"C:\\ARCHIVES\\NEW\\DATA.KEZ", "KEZ View C:\\...\\DATA.KEZ"},
      {"C:\\ARCHIVE\\DATA.KEZ", "KEZ View C:\\ARCHIVE\\DATA.KEZ"},  // 19 characters
      {"ARCHIVES\\LONGER\\DATA.KEZ", "KEZ View ...\\DATA.KEZ"},
      {"\\ARCHIVES\\LONGER\\DATA.KEZ", "KEZ View \\...\\DATA.KEZ"},
      {"D:ARCHIVES\\LONGER\\DATA.KEZ", "KEZ View D:...\\DATA.KEZ"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildWindowTitle(c.name), c.title) << c.name;
  // Here there is no directory to leave out, so the title is cut to the 80 columns of the screen:
  // 9 for "KEZ View " and 71 of the name.
  EXPECT_EQ(BuildWindowTitle("C:\\" + std::string(100, 'N')).size(), 80u);
}

TEST(PanelTexts, RatioDateAndLineCache) {
  struct Case { uint32_t compressed, original; const char* shown; };
  // An original size of 0 gives 0.000 instead of a division by zero. The large pairs would
  // overflow 32 bits if the compressed size were simply multiplied by 1,000, and 2/3 shows that
  // the last digit is rounded.
  const Case cases[] = {
      {0, 0, "0.000"},           {500, 1000, "0.500"},          {1, 3, "0.333"},
      {2, 3, "0.667"},           {3000, 1000, "3.000"},         {10, 0, "0.000"},
      {0xFFFFFFFF, 0xFFFFFFFF, "1.000"}, {0x7FFFFFFF, 0x0FFFFFFF, "8.000"},
      {100000000, 300000000, "0.333"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatRatio(CompressionRatio(c.compressed, c.original)), c.shown)
        << c.compressed << "/" << c.original;
  EXPECT_EQ(FormatDosDateTime(PackDosDateTime(1980, 1, 2, 3, 4, 6)), "80-01-02 03:04:06");
  // The year is shown by its last two digits, so 2107, the last year a DOS date can hold, appears
  // as 07.
  EXPECT_EQ(FormatDosDateTime(PackDosDateTime(2107, 12, 31, 23, 59, 58)), "07-12-31 23:59:58");
  // The sizes are 81 bytes a member rounded up to an even number: 81 becomes 82, two take 162, and
  // 808 take 65,448. For 809 members, which would need 65,530, the result is 0.
  EXPECT_EQ(LineCacheSize(1), 82u);
  EXPECT_EQ(LineCacheSize(2), 162u);
  EXPECT_EQ(LineCacheSize(808), 65448u);
  EXPECT_EQ(LineCacheSize(809), 0u);
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

// The decoding engine reads the member data through a stream of its own; a failed read
// there must put that stream back, not the archive stream the headers are read through.
TEST_F(ReaderTest, ReadErrorPromptRepositionsTheStreamThatFailed) {
  const ArchiveImage image = ArchiveBuilder().Stored("A.TXT", Bytes(5000, 3)).Build();
  OpenActive(image);
  const uint32_t archive_at = ArchiveStreamPosition();
  dos::Handle data = dos::kNoHandle;
  ASSERT_EQ(dos::OpenFile(g_archive.name, dos::Access::kRead, &data), dos::kOk);
  uint32_t at = 0;
  // From here 1,000 bytes of data and the end marker remain, less than the 4,000 asked for, so the
  // read comes up short.
  dos::SeekFile(data, image.members[0].data + 4000, dos::SeekFrom::kStart, &at);
  DecodingContext context;
  context.archive = data;
  context.dialogs = &dialogs_;
  dialogs_.answers = {1};  // "Retry" once, then no answer: the test ends there
  std::vector<uint8_t> out(4000);
  EXPECT_THROW(ReadArchiveFully(context, out.data(), out.size()), testing::UnscriptedBox);
  ASSERT_EQ(dialogs_.MessageFirstLines().size(), 2u);
  EXPECT_EQ(dialogs_.MessageFirstLines()[0], "Cannot read from the archive, Retry or Quit?");
  // The retry read the data stream again from where its read began, up to its end.
  dos::SeekFile(data, 0, dos::SeekFrom::kCurrent, &at);
  EXPECT_EQ(at, image.bytes.size());
  // The archive stream must not have moved: its position belongs to the header reader, which would
  // otherwise go on from a wrong place.
  EXPECT_EQ(ArchiveStreamPosition(), archive_at);
  dos::CloseFile(data);
}

}  // namespace
}  // namespace kez
