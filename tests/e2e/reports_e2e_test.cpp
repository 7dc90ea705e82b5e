// The reports in the built KEZVIEW.EXE in a pseudo-terminal: the list file of Shift+F6
// packs the same files in the panel's order through KEZ.EXE, and the database of F6 has a
// record for each selected member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/format.h"
#include "tests/support/archive_builder.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace kez {
namespace {

namespace keys = testing::terminal_keys;

// The member names of an archive without prefix, in archive order.
std::vector<std::string> MemberNames(const std::vector<uint8_t>& a) {
  std::vector<std::string> names;
  size_t at = 0;
  bool main_header = true;
  while (at + 4 <= a.size() && a[at] == 0x60 && a[at + 1] == 0xEA) {
    const uint16_t n = Get16(&a[at + 2]);
    if (n == 0) break;
    const HeaderFields f = ParseHeaderFields(&a[at + 4], n);
    const std::string name = reinterpret_cast<const char*>(&a[at + 4 + f.first_header_size]);
    size_t p = at + 4 + n + 4;
    while (Get16(&a[p]) != 0) p += 2 + Get16(&a[p]) + 4;
    at = p + 2 + (main_header ? 0 : f.compressed_size);
    if (!main_header) names.push_back(name);
    main_header = false;
  }
  return names;
}

TEST(KezviewReports, TheListPacksInThePanelsOrderAndTheDatabaseHasEveryRecord) {
  testing::ScratchDir dir;
  // Archive order C, A, B; the panel shows them by name.
  dir.Write("SET.KEZ", testing::ArchiveBuilder()
                           .Stored("C.TXT", "c")
                           .Stored("SUB\\A.TXT", "a")
                           .Stored("B.TXT", "b")
                           .Build()
                           .span());
  testing::PtyOptions options;
  options.directory = dir.path();
  options.unset = {"DEDID", "COMSPEC"};
  testing::PtySession session;
  ASSERT_TRUE(session.Start(testing::BuiltProgram("KEZVIEW.EXE"), {"SET"}, options));
  ASSERT_TRUE(session.WaitForText("1Help")) << session.screen().Dump();
  session.Send("+");
  ASSERT_TRUE(session.WaitForText("Select the files")) << session.screen().Dump();
  session.Send(keys::kEnter);
  ASSERT_TRUE(session.WaitForText("in     3 files")) << session.screen().Dump();
  // Keys typed while a report is written go to its progress box: each report is let finish
  // (its file whole, the panel drawn again over the box) before the next key.
  const std::string panel = session.screen().Dump();
  const auto finished = [&](const char* name, size_t size) {
    return session.WaitFor(
        [&](const testing::TerminalScreen& s) {
          return dir.Exists(name) && dir.Read(name).size() == size && s.Dump() == panel;
        },
        5000);
  };
  session.Send(keys::Function(6, true));
  ASSERT_TRUE(finished("SET.LST", 21)) << session.screen().Dump();
  session.Send(keys::Function(6));
  ASSERT_TRUE(finished("SET.DBF", 513 + 3 * 73 + 1)) << session.screen().Dump();
  session.Send(keys::Function(10));
  EXPECT_EQ(session.Wait(), 0) << session.screen().Dump();

  const std::vector<uint8_t> list = dir.Read("SET.LST");
  EXPECT_EQ(std::string(list.begin(), list.end()), "A.TXT\r\nB.TXT\r\nC.TXT\r\n");
  const std::vector<uint8_t> dbf = dir.Read("SET.DBF");
  ASSERT_GE(dbf.size(), 513u);
  EXPECT_EQ(dbf[0], 3);
  EXPECT_EQ(Get32(&dbf[4]), 3u);
  const size_t record_length = Get16(&dbf[10]);
  EXPECT_EQ(dbf.size(), 513 + 3 * record_length + 1);
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(std::string(dbf.begin() + long(514 + size_t(r) * record_length),
                          dbf.begin() + long(514 + size_t(r) * record_length + 5)),
              std::string(1, char('A' + r)) + ".TXT");

  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) dir.Write(name, name);
  const testing::ProgramRun packed =
      testing::RunProgram(testing::BuiltProgram("KEZ.EXE"), {"a", "NEW.KEZ", "!SET.LST"},
                          dir.path(), {}, {"KEZ_DRIVES=C=" + dir.path()});
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_EQ(MemberNames(dir.Read("NEW.KEZ")),
            (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
}

}  // namespace
}  // namespace kez
