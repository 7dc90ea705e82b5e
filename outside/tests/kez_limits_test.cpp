// KEZ.EXE at the edges of what the format and the host hold: 4 GiB, inputs that never end,
// signals in the middle of the work, names the code page has no form for, archives it could
// not rewrite without losing something.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "outside/tests/kez_fixture.h"
#include "tests/support/sanitizers.h"

namespace kez::testing {
namespace {

// A file of the given size that takes no room on the disk.
void Sparse(const ScratchDir& dir, const std::string& name, off_t size) {
  int fd = open(dir.Host(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

// Starts KEZ.EXE in the directory, sends the signal once ready() holds, and returns how it
// ended.
int SignalledRun(const ScratchDir& dir, const std::vector<std::string>& args, int number,
                 const std::function<bool(pid_t)>& ready) {
  return SignalWhenReady(BuiltProgram("KEZ.EXE"), args, dir.path(), {"KEZ_DRIVES=C=" + dir.path()},
                         ready, number);
}

// Whether a file other than the one named has taken data in the directory.
bool OtherFileGrew(const ScratchDir& dir, const std::string& input) {
  for (const std::string& name : dir.List()) {
    struct stat st;
    if (name != input && stat(dir.Host(name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size > 0)
      return true;
  }
  return false;
}

TEST_F(KezArchiverTest, AnArchivePast4GiBIsRefusedBeforeAnythingIsWritten) {
  Sparse(dir, "BIG1.BIN", 2500LL << 20);
  Sparse(dir, "BIG2.BIN", 2500LL << 20);
  ProgramRun two = Kez({"a", "/m0", "B.KEZ", "BIG1.BIN", "BIG2.BIN"});
  EXPECT_EQ(two.exit_code, 2);
  EXPECT_NE(two.err.find("could pass 4 GiB"), std::string::npos) << two.err;
  EXPECT_NE(two.err.find("/v"), std::string::npos) << two.err;
  Sparse(dir, "HUGE.BIN", 5LL << 30);
  for (const char* volumes : {"/m0", "/v100M"}) {
    ProgramRun huge = Kez({"a", volumes, "H.KEZ", "HUGE.BIN"});
    EXPECT_EQ(huge.exit_code, 2);
    EXPECT_NE(huge.err.find("HUGE.BIN is larger than 4 GiB"), std::string::npos) << huge.err;
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"BIG1.BIN", "BIG2.BIN", "HUGE.BIN"}));
}

TEST_F(KezArchiverTest, AnInputIsTakenNoFurtherThanItsSizeAtOpening) {
  // /dev/zero measures 0 bytes and never ends.
  ProgramRun a = RunProgram(BuiltProgram("KEZ.EXE"), {"a", "Z.KEZ", "E:\\ZERO"}, dir.path(), {},
                            {"KEZ_DRIVES=C=" + dir.path() + ";E=/dev"});
  EXPECT_EQ(a.exit_code, 0) << a.err;
  EXPECT_NE(a.out.find("zero grew while it was read: its first 0 bytes are taken"),
            std::string::npos)
      << a.out;
  std::vector<Record> records = Records(Read("Z.KEZ"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].fields.original_size, 0u);
}

TEST_F(KezArchiverTest, StreamedStoredMembersRoundTripAcrossVolumesAndAsText) {
  Bytes noise = Random(150000, 21);
  dir.Write("NOISE.BIN", noise);
  // CR LF pairs on both sides of the reader's piece boundary, a lone CR, a CR at the end.
  std::string text(16383, 'a');
  text += "\r\nline\rlone\r\n" + std::string(20000, 'b') + "\r";
  dir.Write("LINES.TXT", text);
  ASSERT_EQ(Kez({"a", "/m0", "/v40000", "V.KEZ", "NOISE.BIN"}).exit_code, 0);
  ASSERT_EQ(Kez({"a", "/m0", "/t", "T.KEZ", "LINES.TXT"}).exit_code, 0);
  EXPECT_TRUE(dir.Exists("V.K03"));
  EXPECT_EQ(Kez({"t", "V.KEZ"}).exit_code, 0);
  ASSERT_EQ(Kez({"x", "V.KEZ", "OUT/"}).exit_code, 0);
  ASSERT_EQ(Kez({"x", "T.KEZ", "OUT/"}).exit_code, 0);
  EXPECT_EQ(Read("OUT/NOISE.BIN"), noise);
  std::vector<Record> records = Records(Read("T.KEZ"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].fields.file_type, kTypeText);
  EXPECT_EQ(records[1].fields.original_size, text.size() - 2);  // two CRs of CR LF dropped
  EXPECT_EQ(Text("OUT/LINES.TXT"), text);
  // Garbled as it streams: every part starts at the key's first byte.
  ASSERT_EQ(Kez({"a", "/m0", "/gSECRET", "/v50000", "G.KEZ", "NOISE.BIN"}).exit_code, 0);
  EXPECT_EQ(Kez({"t", "/gWRONG", "G.KEZ"}).exit_code, 2);
  ASSERT_EQ(Kez({"x", "/gSECRET", "G.KEZ", "GOUT/"}).exit_code, 0);
  EXPECT_EQ(Read("GOUT/NOISE.BIN"), noise);
}

TEST_F(KezArchiverTest, ASignalRemovesTheTemporaryAndPartialFiles) {
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(number);
    ScratchDir run;
    Sparse(run, "LARGE.BIN", 3000LL << 20);
    int status = SignalledRun(run, {"a", "/m0", "L.KEZ", "LARGE.BIN"}, number,
                              [&](pid_t) { return OtherFileGrew(run, "LARGE.BIN"); });
    ASSERT_NE(status, -1) << "the run ended before it was seen writing";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), number);
    EXPECT_EQ(run.List(), (std::vector<std::string>{"LARGE.BIN"}));
  }
  // x of a large stored member: nothing of it is left under any name.
  ScratchDir run;
  const uint32_t size = 1500u << 20;
  {
    // The member's data: size zero bytes, made by growing the file sparsely.
    Bytes zeros(1 << 20, 0);
    uint32_t crc = kCrc32Preset;
    for (uint32_t i = 0; i < size >> 20; ++i) crc = Crc32Update(crc, zeros.data(), zeros.size());
    HeaderFields member;
    member.original_size = member.compressed_size = size;
    member.file_crc = ~crc;
    member.date_time = PackDosDateTime(2020, 1, 1, 0, 0, 0);
    Bytes archive = BuildHeaderRecord(HeaderFields{}, "L.KEZ", "");
    Bytes record = BuildHeaderRecord(member, "LARGE.BIN", "");
    archive.insert(archive.end(), record.begin(), record.end());
    run.Write("L.KEZ", archive);
    int fd = open(run.Host("L.KEZ").c_str(), O_WRONLY);
    ASSERT_EQ(ftruncate(fd, off_t(archive.size()) + size), 0);
    ASSERT_EQ(pwrite(fd, kEndMarker, 4, off_t(archive.size()) + size), 4);
    close(fd);
  }
  // The output has no name while it is written where the file system allows: the run is
  // signalled once it has written a few megabytes.
  int status = SignalledRun(run, {"x", "L.KEZ", "OUT/"}, SIGTERM,
                            [](pid_t pid) { return BytesWritten(pid) > (4u << 20); });
  ASSERT_NE(status, -1) << "the run ended before it was seen";
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(run.List(), (std::vector<std::string>{"L.KEZ", "OUT"}));
}


TEST_F(KezArchiverTest, RunningOutOfMemoryIsAMessageNotACrash) {
  if (kSanitized) GTEST_SKIP() << "address space limits and the sanitizers do not mix";
  // Packing takes one chunk at a time; a chunk larger than the memory allowed stands for a
  // host without the memory for it.
  Sparse(dir, "WIDE.BIN", 1 << 20);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    setenv("KEZ_DRIVES", ("C=" + dir.path()).c_str(), 1);
    setenv("KEZ_PACK_CHUNK", std::to_string(512u << 20).c_str(), 1);
    struct rlimit limit = {256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
    int err = open("ERR.LOG", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    std::string program = BuiltProgram("KEZ.EXE");
    execl(program.c_str(), program.c_str(), "a", "/m1", "W.KEZ", "WIDE.BIN", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(Text("ERR.LOG").find("not enough memory to pack WIDE.BIN"), std::string::npos)
      << Text("ERR.LOG");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"ERR.LOG", "WIDE.BIN"}));
}

// A file that cannot be opened (here a link whose target is gone) is named and left out;
// the rest is packed, and a member of that name already in the archive stays.
TEST_F(KezArchiverTest, AFileThatCannotBeOpenedIsLeftOutAndTheRestPacked) {
  dir.Write("IN/PLAIN.TXT", "plain");
  dir.Write("IN/LINKED.TXT", "was here");
  ProgramRun first = Kez({"a", "/r", "A.KEZ", "IN"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  dir.Write("IN/NEW.TXT", "new");
  ASSERT_EQ(unlink(dir.Host("IN/LINKED.TXT").c_str()), 0);
  ASSERT_EQ(symlink("gone", dir.Host("IN/LINKED.TXT").c_str()), 0);
  ProgramRun a = Kez({"a", "/r", "A.KEZ", "IN"});
  EXPECT_EQ(a.exit_code, 2);
  EXPECT_NE(a.err.find("LINKED.TXT: can't open it, left out"), std::string::npos) << a.err;
  EXPECT_NE(a.out.find("1 file(s) left out"), std::string::npos) << a.out;
  std::vector<std::string> names;
  for (const Record& r : Records(Read("A.KEZ"))) names.push_back(r.name);
  for (const char* name : {"IN\\PLAIN.TXT", "IN\\LINKED.TXT", "IN\\NEW.TXT"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  }
  ProgramRun t = Kez({"t", "A.KEZ"});
  EXPECT_EQ(t.exit_code, 0) << t.err;
}

TEST_F(KezArchiverTest, NothingIsLeftOutWithoutAWord) {
  dir.Write("IN/PLAIN.TXT", "plain");
  dir.Write("IN/ja\xe2\x82\xac.txt", "no form in 437");
  dir.Write("IN/\xe2\x82\xac" "dir/INSIDE.TXT", "below a name without a form");
  ProgramRun a = Kez({"a", "/r", "A.KEZ", "IN"});
  EXPECT_EQ(a.exit_code, 2);
  EXPECT_NE(a.err.find("ja€.txt: the name has no form in the code page, left out"),
            std::string::npos)
      << a.err;
  EXPECT_NE(a.err.find("€dir: a directory whose name has no form in the code page"),
            std::string::npos)
      << a.err;
  EXPECT_NE(a.out.find("2 file(s) left out"), std::string::npos) << a.out;
  std::vector<Record> records = Records(Read("A.KEZ"));
  ASSERT_EQ(records.size(), 3u);  // IN and IN\PLAIN.TXT
  EXPECT_EQ(records[2].name, "IN\\PLAIN.TXT");

  // The archive itself is all there is to add: an error, and the archive stays.
  Bytes before = Read("A.KEZ");
  ProgramRun self = Kez({"a", "A.KEZ", "A.KEZ"});
  EXPECT_EQ(self.exit_code, 2);
  EXPECT_NE(self.err.find("nothing to add"), std::string::npos) << self.err;
  EXPECT_EQ(Read("A.KEZ"), before);
}

TEST_F(KezArchiverTest, AnArchiveThatARewriteWouldCutIsLeftAlone) {
  dir.Write("NEW.TXT", "new");
  struct Case {
    const char* what;
    ArchiveImage image;
    const char* message;
  };
  const Case cases[] = {
      {"a self-extracting prefix", ArchiveBuilder().Prefix(3000).Stored("A.TXT", "a").Build(),
       "3000 bytes before the archive"},
      {"main extended headers",
       ArchiveBuilder().MainExtended({1, 2, 3, 4}).Stored("A.TXT", "a").Build(),
       "extended headers in its main header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("S.EXE", c.image.span());
    ProgramRun a = Kez({"a", "S.EXE", "NEW.TXT"});
    EXPECT_EQ(a.exit_code, 2);
    EXPECT_NE(a.err.find(c.message), std::string::npos) << a.err;
    EXPECT_EQ(Read("S.EXE"), c.image.bytes);
  }
  EXPECT_TRUE(NoTemporaryFiles());
}

}  // namespace
}  // namespace kez::testing
