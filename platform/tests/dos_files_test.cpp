// The DOS file services on the host: handles, create-new, attributes, date and time,
// injected faults, rename, delete, directories, drives and the directory search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/dos_exec.h"
#include "platform/dos_files.h"
#include "platform/dos_stream.h"
#include "platform/machine.h"
#include "tests/support/scratch_dir.h"

namespace {

using kez::testing::ScratchDir;

// Puts the scratch directory on D: and the host root on C:, then starts the platform afresh. The
// machine comes in by value, so a test can set fault limits or memory beforehand; the drives and
// the current drive are overwritten here whatever the caller put in them.
void StartOn(const ScratchDir& dir, platform::TestMachine machine = {}) {
  machine.drives = {{'C', "/"}, {'D', dir.path()}};
  machine.current_drive = 'D';
  platform::InitTest(machine);
}

// Turns file contents into a string so that a failed comparison prints readable text. It copies by
// range, so a zero byte does not end the result early.
std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Passes on the error code and the count separately. A short write still returns kOk, so a caller
// that cares has to look at both.
dos::Error WriteText(dos::Handle h, std::string_view text, size_t* written) {
  return dos::WriteFile(h, text.data(), text.size(), written);
}

// Follows one file through its life: 11 bytes are written, it is cut to 5 and read back from its
// end. After that come the error codes for handles and names that cannot be used.
TEST(DosFilesTest, CreateWriteReadSeekAndTruncate) {
  ScratchDir dir;
  StartOn(dir);
  dos::Handle h = dos::kNoHandle;
  ASSERT_EQ(dos::CreateFile("D:\\A.BIN", 0, &h), dos::kOk);
  EXPECT_GE(h, 5);  // 0 to 4 are the standard handles
  size_t n = 0;
  ASSERT_EQ(WriteText(h, "hello world", &n), dos::kOk);
  EXPECT_EQ(n, 11u);
  uint32_t position = 0;
  // The file pointer decides where the empty write below cuts: at 5 of "hello world", which leaves
  // "hello".
  ASSERT_EQ(dos::SeekFile(h, 5, dos::SeekFrom::kStart, &position), dos::kOk);
  EXPECT_EQ(position, 5u);
  ASSERT_EQ(dos::WriteFile(h, nullptr, 0, &n), dos::kOk);  // 0 bytes: the file ends here
  uint32_t length = 0;
  ASSERT_EQ(dos::GetFileLength(h, &length), dos::kOk);
  EXPECT_EQ(length, 5u);
  // The end is now at 5, so -2 lands on 3 and "lo" is left to read.
  ASSERT_EQ(dos::SeekFile(h, -2, dos::SeekFrom::kEnd, &position), dos::kOk);
  EXPECT_EQ(position, 3u);
  char buffer[16] = {};
  size_t got = 0;
  // Asking for 16 bytes with 2 left is a success with a short count. The next read returns kOk
  // with a count of 0, so the end of the file shows in the count and not in the error.
  ASSERT_EQ(dos::ReadFile(h, buffer, sizeof buffer, &got), dos::kOk);
  EXPECT_EQ(std::string(buffer, got), "lo");
  ASSERT_EQ(dos::ReadFile(h, buffer, sizeof buffer, &got), dos::kOk);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(dos::CloseFile(h), dos::kOk);
  // The first close ended the handle, so the same number is refused the second time.
  EXPECT_EQ(dos::CloseFile(h), dos::kInvalidHandle);
  EXPECT_EQ(Text(dir.Read("A.BIN")), "hello");

  // A handle opened for reading refuses writes.
  ASSERT_EQ(dos::OpenFile("D:\\a.bin", dos::Access::kRead, &h), dos::kOk);
  EXPECT_EQ(WriteText(h, "x", &n), dos::kAccessDenied);
  dos::CloseFile(h);

  EXPECT_EQ(dos::OpenFile("D:\\MISSING.TXT", dos::Access::kRead, &h), dos::kFileNotFound);
  // h still held the number of the handle closed just before, so a failed open has to overwrite
  // it. Otherwise a caller could go on with a stale number.
  EXPECT_EQ(h, dos::kNoHandle);
  // The codes tell the cases apart: a missing name in an existing directory is kFileNotFound,
  // while a missing directory or a drive that is not mapped is kPathNotFound.
  EXPECT_EQ(dos::OpenFile("D:\\NODIR\\X.TXT", dos::Access::kRead, &h), dos::kPathNotFound);
  EXPECT_EQ(dos::OpenFile("Q:\\X.TXT", dos::Access::kRead, &h), dos::kPathNotFound);
  // A named pipe has no positions to read at; opening it must not wait for a writer.
  ASSERT_EQ(mkfifo(dir.Host("PIPE").c_str(), 0600), 0);
  EXPECT_EQ(dos::OpenFile("D:\\PIPE", dos::Access::kRead, &h), dos::kAccessDenied);
  EXPECT_EQ(h, dos::kNoHandle);
  EXPECT_EQ(dos::ReadFile(17, buffer, 1, &got), dos::kInvalidHandle);
}

// Opens the same file until an open fails, leaving the handles open on purpose, since the later
// restart is what must free them.
TEST(DosFilesTest, HandlesRunOutLikeDos) {
  ScratchDir dir;
  dir.Write("F", "f");
  StartOn(dir);
  std::vector<dos::Handle> open;
  dos::Handle h = dos::kNoHandle;
  while (dos::OpenFile("D:\\F", dos::Access::kRead, &h) == dos::kOk) open.push_back(h);
  // Handles start at 5, so 15 opens use 5 to 19. With the five standard handles that makes 20, the
  // usual size of a DOS handle table.
  EXPECT_EQ(open.size(), 15u);
  EXPECT_EQ(dos::OpenFile("D:\\F", dos::Access::kRead, &h), dos::kTooManyOpenFiles);
  // Starting afresh gives every handle back.
  StartOn(dir);
  ASSERT_EQ(dos::OpenFile("D:\\F", dos::Access::kRead, &h), dos::kOk);
  // The lowest number being handed out again shows that the 15 handles left open did not survive
  // the restart.
  EXPECT_EQ(h, 5);
}

// Exclusive creation must fail for a name that is taken in whatever way: the exact name, the name
// in other case, a link to a file, and a link to nothing.
TEST(DosFilesTest, CreateNewRefusesExistingNamesAndLinks) {
  ScratchDir dir;
  dir.Write("TARGET.TXT", "keep");
  dir.Write("lower.txt", "keep too");
  ASSERT_EQ(symlink(dir.Host("TARGET.TXT").c_str(), dir.Host("LINK.TXT").c_str()), 0);
  // The target of this link does not exist. A create that followed the link would make NOWHERE.TXT
  // and report success, which the checks below rule out.
  ASSERT_EQ(symlink(dir.Host("NOWHERE.TXT").c_str(), dir.Host("DANGLING.TXT").c_str()), 0);
  StartOn(dir);
  dos::Handle h = dos::kNoHandle;
  EXPECT_EQ(dos::CreateNewFile("D:\\TARGET.TXT", 0, &h), dos::kFileExists);
  EXPECT_EQ(dos::CreateNewFile("D:\\LOWER.TXT", 0, &h), dos::kFileExists);
  EXPECT_EQ(dos::CreateNewFile("D:\\LINK.TXT", 0, &h), dos::kFileExists);
  EXPECT_EQ(dos::CreateNewFile("D:\\DANGLING.TXT", 0, &h), dos::kFileExists);
  // None of the four refusals may leave a handle behind, and the two existing files must keep
  // their contents.
  EXPECT_EQ(h, dos::kNoHandle);
  EXPECT_FALSE(dir.Exists("NOWHERE.TXT"));
  EXPECT_EQ(Text(dir.Read("TARGET.TXT")), "keep");
  EXPECT_EQ(Text(dir.Read("lower.txt")), "keep too");
  ASSERT_EQ(dos::CreateNewFile("D:\\FRESH.TXT", 0, &h), dos::kOk);
  dos::CloseFile(h);
  EXPECT_TRUE(dir.Exists("FRESH.TXT"));
}

TEST(DosFilesTest, ReadOnlyAttributeIsTheHostWritePermission) {
  ScratchDir dir;
  dir.Write("A.TXT", "a");
  dir.Write("SUB/X", "x");
  StartOn(dir);
  // Starts with every bit set, so the 0 expected next can only come from the call having written
  // it.
  uint16_t attributes = 0xFFFF;
  ASSERT_EQ(dos::GetFileAttributes("D:\\A.TXT", &attributes), dos::kOk);
  EXPECT_EQ(attributes, 0);
  ASSERT_EQ(dos::GetFileAttributes("D:\\SUB", &attributes), dos::kOk);
  EXPECT_EQ(attributes, dos::kDirectory);

  // Hidden, system and archive are accepted but have no place on the host.
  ASSERT_EQ(dos::SetFileAttributes("D:\\A.TXT", dos::kReadOnly | dos::kHidden | dos::kArchive),
            dos::kOk);
  ASSERT_EQ(dos::GetFileAttributes("D:\\A.TXT", &attributes), dos::kOk);
  EXPECT_EQ(attributes, dos::kReadOnly);
  struct stat st;
  ASSERT_EQ(stat(dir.Host("A.TXT").c_str(), &st), 0);
  // 0222 covers the write bits of owner, group and others; read-only means that none of the three
  // is left.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  dos::Handle h = dos::kNoHandle;
  EXPECT_EQ(dos::OpenFile("D:\\A.TXT", dos::Access::kReadWrite, &h), dos::kAccessDenied);
  // CreateFile empties a file that exists, so the refusal has to come before that. The contents
  // are checked below and must still be "a".
  EXPECT_EQ(dos::CreateFile("D:\\A.TXT", 0, &h), dos::kAccessDenied);
  // On a POSIX host, removing a name depends on the permissions of the directory and not of the
  // file, so this refusal is a DOS rule that the host would not apply by itself.
  EXPECT_EQ(dos::DeleteFile("D:\\A.TXT"), dos::kAccessDenied);
  EXPECT_EQ(Text(dir.Read("A.TXT")), "a");

  // Clearing the attribute gives the write permission back, after which the open and the delete
  // refused above both succeed.
  ASSERT_EQ(dos::SetFileAttributes("D:\\A.TXT", 0), dos::kOk);
  ASSERT_EQ(dos::OpenFile("D:\\A.TXT", dos::Access::kWrite, &h), dos::kOk);
  dos::CloseFile(h);
  EXPECT_EQ(dos::DeleteFile("D:\\A.TXT"), dos::kOk);
  EXPECT_FALSE(dir.Exists("A.TXT"));

  // Created read-only: the new handle still writes, the file is read-only afterwards.
  ASSERT_EQ(dos::CreateFile("D:\\RO.TXT", dos::kReadOnly, &h), dos::kOk);
  size_t n = 0;
  ASSERT_EQ(WriteText(h, "data", &n), dos::kOk);
  EXPECT_EQ(n, 4u);
  dos::CloseFile(h);
  ASSERT_EQ(dos::GetFileAttributes("D:\\RO.TXT", &attributes), dos::kOk);
  EXPECT_EQ(attributes, dos::kReadOnly);
  EXPECT_EQ(Text(dir.Read("RO.TXT")), "data");
}

// The packed value has the date in its upper 16 bits and the time in its lower 16. The year counts
// from 1980, so 2021 is 41, and seconds are stored in units of two, so 30 is 15. An odd second
// could not make the round trip, which is why the example uses an even one.
TEST(DosFilesTest, DateAndTimeRoundTripInLocalTime) {
  ScratchDir dir;
  StartOn(dir);
  // 2021-06-15 13:45:30
  const uint32_t packed = uint32_t((41 << 9) | (6 << 5) | 15) << 16 | (13 << 11) | (45 << 5) | 15;
  dos::Handle h = dos::kNoHandle;
  ASSERT_EQ(dos::CreateFile("D:\\DATED.TXT", 0, &h), dos::kOk);
  // The date is set before the write on purpose. A host write moves the modification time to the
  // present, so the platform has to make the chosen date win by the time the file is closed.
  ASSERT_EQ(dos::SetFileDateTime(h, packed), dos::kOk);
  size_t n = 0;
  WriteText(h, "written after the date was set", &n);  // the date still holds at close
  ASSERT_EQ(dos::CloseFile(h), dos::kOk);

  struct stat st;
  ASSERT_EQ(stat(dir.Host("DATED.TXT").c_str(), &st), 0);
  // The packed time carries no zone. Reading the host's time stamp back as local time makes the
  // check hold in whichever zone the test runs.
  struct tm local;
  localtime_r(&st.st_mtime, &local);
  // struct tm counts years from 1900 and months from 0, hence the two corrections.
  EXPECT_EQ(local.tm_year + 1900, 2021);
  EXPECT_EQ(local.tm_mon + 1, 6);
  EXPECT_EQ(local.tm_mday, 15);
  EXPECT_EQ(local.tm_hour, 13);
  EXPECT_EQ(local.tm_min, 45);
  EXPECT_EQ(local.tm_sec, 30);

  ASSERT_EQ(dos::OpenFile("D:\\DATED.TXT", dos::Access::kRead, &h), dos::kOk);
  uint32_t read_back = 0;
  ASSERT_EQ(dos::GetFileDateTime(h, &read_back), dos::kOk);
  EXPECT_EQ(read_back, packed);
  dos::CloseFile(h);

  // The directory search reports the same date as the open handle did, without the file being
  // opened.
  dos::FindData find;
  ASSERT_EQ(dos::FindFirst("D:\\DATED.TXT", 0, &find), dos::kOk);
  EXPECT_EQ(find.date_time, packed);
  // The text written above has 30 characters. Its count was not checked at the write, so this also
  // shows that it arrived whole.
  EXPECT_EQ(find.size, 30u);
}

// The limits count bytes over several calls, and writes and reads have separate ones: the 10 bytes
// written here take nothing from the 12 that can be read.
TEST(DosFilesTest, FaultInjectionShortensWritesAndReads) {
  ScratchDir dir;
  dir.Write("IN.BIN", "0123456789abcdef");
  platform::TestMachine machine;
  machine.write_fault_after = 10;
  machine.read_fault_after = 12;
  StartOn(dir, machine);
  dos::Handle out = dos::kNoHandle, in = dos::kNoHandle;
  ASSERT_EQ(dos::CreateFile("D:\\OUT.BIN", 0, &out), dos::kOk);
  size_t n = 0;
  ASSERT_EQ(WriteText(out, "12345678", &n), dos::kOk);
  EXPECT_EQ(n, 8u);
  // 8 of the 10 bytes are used, so 2 of these 8 go through. The result is still kOk, and the count
  // is the only sign of the full disk.
  ASSERT_EQ(WriteText(out, "12345678", &n), dos::kOk);
  EXPECT_EQ(n, 2u);  // the disk is full
  ASSERT_EQ(WriteText(out, "x", &n), dos::kOk);
  EXPECT_EQ(n, 0u);
  dos::CloseFile(out);
  EXPECT_EQ(dir.Read("OUT.BIN").size(), 10u);

  ASSERT_EQ(dos::OpenFile("D:\\IN.BIN", dos::Access::kRead, &in), dos::kOk);
  char buffer[16];
  ASSERT_EQ(dos::ReadFile(in, buffer, 8, &n), dos::kOk);
  EXPECT_EQ(n, 8u);
  // 12 - 8 leaves 4 bytes, which are bytes 8 to 11 of the input, "89ab". The file itself has 16,
  // so the shortfall comes from the limit and not from the end of the file.
  ASSERT_EQ(dos::ReadFile(in, buffer, 8, &n), dos::kOk);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(buffer, 4), "89ab");
  dos::CloseFile(in);

  // A stream reports the full disk on the write and again when it closes.
  StartOn(dir, machine);
  // The restart before this began the count anew, which is why S.TXT gets 10 bytes of its own.
  dos::Stream stream;
  ASSERT_EQ(dos::StreamOpen(&stream, "D:\\S.TXT", dos::StreamMode::kWriteBinary), dos::kOk);
  // Twice the buffer size, so the data cannot all wait in the buffer and the fault shows during
  // the write instead of first at the close.
  std::string big(dos::kStreamBufferSize * 2, 'z');
  EXPECT_LT(dos::StreamWrite(&stream, big.data(), big.size()), big.size());
  EXPECT_TRUE(dos::StreamError(stream));
  EXPECT_EQ(dos::StreamClose(&stream), dos::kWriteFault);
  EXPECT_EQ(dir.Read("S.TXT").size(), 10u);
}

// The steps depend on each other: NEW is made, receives A.TXT under another name, becomes the
// current directory, is emptied and left, and can then be removed.
TEST(DosFilesTest, RenameDeleteAndDirectories) {
  ScratchDir dir;
  dir.Write("A.TXT", "a");
  dir.Write("B.TXT", "b");
  dir.Write("FULL/X", "x");
  StartOn(dir);
  EXPECT_EQ(dos::RenameFile("D:\\A.TXT", "D:\\B.TXT"), dos::kAccessDenied);  // never replaces
  EXPECT_EQ(Text(dir.Read("B.TXT")), "b");
  ASSERT_EQ(dos::MakeDirectory("D:\\NEW"), dos::kOk);
  EXPECT_EQ(dos::MakeDirectory("D:\\NEW"), dos::kAccessDenied);
  // A directory is made one level at a time; a missing parent is an error and is not created on
  // the way.
  EXPECT_EQ(dos::MakeDirectory("D:\\NONE\\NEW"), dos::kPathNotFound);
  ASSERT_EQ(dos::RenameFile("D:\\A.TXT", "D:\\NEW\\C.TXT"), dos::kOk);
  EXPECT_EQ(Text(dir.Read("NEW/C.TXT")), "a");
  // Names are looked up without regard to case, so the new name finds the very file being renamed.
  // That must not count as an existing target, or the rule tested above would refuse it.
  ASSERT_EQ(dos::RenameFile("D:\\NEW\\C.TXT", "D:\\NEW\\c.txt"), dos::kOk);  // case only
  EXPECT_TRUE(dir.Exists("NEW/c.txt"));
  EXPECT_FALSE(dir.Exists("NEW/C.TXT"));
  EXPECT_EQ(dos::RenameFile("D:\\GONE.TXT", "D:\\X.TXT"), dos::kFileNotFound);

  ASSERT_EQ(dos::ChangeDirectory("D:\\NEW"), dos::kOk);
  EXPECT_EQ(dos::ChangeDirectory("D:\\NEW\\c.txt"), dos::kPathNotFound);
  // The current directory is refused with a code of its own, although c.txt in it would also
  // prevent the removal.
  EXPECT_EQ(dos::RemoveDirectory("D:\\NEW"), dos::kCurrentDirectory);
  // The name has no drive or directory, so it resolves against D:\NEW, the current directory set
  // above.
  EXPECT_EQ(dos::DeleteFile("c.txt"), dos::kOk);
  EXPECT_EQ(dos::DeleteFile("c.txt"), dos::kFileNotFound);
  EXPECT_EQ(dos::DeleteFile("D:\\FULL"), dos::kAccessDenied);
  // Leaving NEW lifts the refusal. With c.txt deleted it is empty too, so the removal below goes
  // through, while FULL still holds X.
  ASSERT_EQ(dos::ChangeDirectory(".."), dos::kOk);
  EXPECT_EQ(dos::RemoveDirectory("D:\\FULL"), dos::kAccessDenied);
  EXPECT_EQ(dos::RemoveDirectory("D:\\NEW"), dos::kOk);
  EXPECT_EQ(dos::RemoveDirectory("D:\\NEW"), dos::kPathNotFound);
}

// Tries an escape, a tab and a delete character against each call here that can make a name.
TEST(DosFilesTest, NoHostNameIsMadeWithAControlCharacter) {
  ScratchDir dir;
  StartOn(dir);
  dir.Write("PLAIN.TXT", "p");
  dos::Handle h = dos::kNoHandle;
  for (const char* name : {"D:\\BAD\x1b[2J.TXT", "D:\\TAB\tNAME", "D:\\DEL\x7f"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dos::CreateFile(name, 0, &h), dos::kAccessDenied);
    EXPECT_EQ(dos::CreateNewFile(name, 0, &h), dos::kAccessDenied);
    EXPECT_EQ(dos::MakeDirectory(name), dos::kAccessDenied);
    // A refused rename must also leave its source alone. The listing at the end has PLAIN.TXT and
    // nothing else, so neither kind of rename moved it.
    EXPECT_EQ(dos::RenameFile("D:\\PLAIN.TXT", name), dos::kAccessDenied);
    EXPECT_EQ(dos::RenameReplacing("D:\\PLAIN.TXT", name), dos::kAccessDenied);
  }
  EXPECT_EQ(dir.List(), std::vector<std::string>{"PLAIN.TXT"});
}

TEST(DosFilesTest, DrivesAndTheEmsDevice) {
  ScratchDir dir;
  platform::TestMachine machine;
  machine.ems_kb = 0;
  StartOn(dir, machine);
  // Drives count from 0 for A:, so D: is 3. SelectDrive returns a number of drives instead, 4 for
  // A: to D:.
  EXPECT_EQ(dos::GetCurrentDrive(), 3);
  EXPECT_EQ(dos::SelectDrive(25), 4);  // Z: is not mapped: D: stays, D: is the last drive
  EXPECT_EQ(dos::GetCurrentDrive(), 3);
  // The return value is 4 here as it was for the refused drive, so it does not tell whether the
  // change worked. Only asking for the current drive does.
  EXPECT_EQ(dos::SelectDrive(2), 4);
  EXPECT_EQ(dos::GetCurrentDrive(), 2);
  dos::Handle h = dos::kNoHandle;
  // With ems_kb at 0 the machine has no expanded memory, so its device name is not found, as DOS
  // programs expect when they probe for it.
  EXPECT_EQ(dos::OpenFile("EMMXXXX0", dos::Access::kRead, &h), dos::kFileNotFound);
  // NUL is the device even with a drive and directory in front. It takes every byte and reports
  // the full count, and no file of that name appears.
  ASSERT_EQ(dos::OpenFile("D:\\NUL", dos::Access::kWrite, &h), dos::kOk);
  size_t n = 0;
  EXPECT_EQ(WriteText(h, "gone", &n), dos::kOk);
  EXPECT_EQ(n, 4u);
  dos::CloseFile(h);
  EXPECT_FALSE(dir.Exists("NUL"));
}

TEST(DosFilesTest, FindFirstAndNext) {
  ScratchDir dir;
  dir.Write("A.TXT", "aa");
  dir.Write("B.TXT", "b");
  dir.Write("README", "r");
  dir.Write("x.tar.gz", "gz");
  dir.Write("SUB/IN.TXT", "i");
  StartOn(dir);
  // Collects the names of one whole search. The loop stops at whichever error comes first, so a
  // missing directory would look like no match; the codes are therefore checked separately at the
  // end of the test.
  auto names = [](std::string_view pattern, uint16_t attributes) {
    std::vector<std::string> out;
    // The same record goes from FindFirst to each FindNext and carries the search along, so the
    // name is copied out before the next call replaces it.
    dos::FindData find;
    for (dos::Error e = dos::FindFirst(pattern, attributes, &find); e == dos::kOk;
         e = dos::FindNext(&find)) {
      out.push_back(find.name);
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names("D:\\*.TXT", 0), (V{"A.TXT", "B.TXT"}));
  EXPECT_EQ(names("D:\\*.txt", 0), (V{"A.TXT", "B.TXT"}));
  EXPECT_EQ(names("D:\\?.TXT", 0), (V{"A.TXT", "B.TXT"}));
  EXPECT_EQ(names("D:\\A??.T*", 0), (V{"A.TXT"}));  // "?" also stands for the end of a part
  // "*.*" also takes README, which has no dot, whereas "*" alone further down takes only names
  // without an extension.
  EXPECT_EQ(names("D:\\*.*", 0), (V{"A.TXT", "B.TXT", "README", "x.tar.gz"}));
  // The directory attribute adds directories to the plain files and does not replace them. The
  // root of the drive shows no "." or "..", unlike SUB below.
  EXPECT_EQ(names("D:\\*.*", dos::kDirectory), (V{"A.TXT", "B.TXT", "README", "SUB", "x.tar.gz"}));
  EXPECT_EQ(names("D:\\*", 0), (V{"README"}));  // no extension in the pattern
  // The extension begins at the last dot, so x.tar.gz counts as "x.tar" with the extension "gz".
  EXPECT_EQ(names("D:\\*.GZ", 0), (V{"x.tar.gz"}));
  EXPECT_EQ(names("D:\\SUB\\*.*", dos::kDirectory), (V{".", "..", "IN.TXT"}));
  EXPECT_EQ(names("D:\\sub\\in.txt", 0), (V{"IN.TXT"}));
  ASSERT_EQ(dos::ChangeDirectory("SUB"), dos::kOk);
  EXPECT_EQ(names("*.TXT", 0), (V{"IN.TXT"}));
  // A drive without a backslash means that drive's current directory, here SUB, and not its root.
  EXPECT_EQ(names("D:*.TXT", 0), (V{"IN.TXT"}));

  dos::FindData find;
  ASSERT_EQ(dos::FindFirst("D:\\A.TXT", 0, &find), dos::kOk);
  EXPECT_EQ(find.size, 2u);
  EXPECT_EQ(find.attributes, 0);
  ASSERT_EQ(dos::FindFirst("D:\\SUB", dos::kDirectory, &find), dos::kOk);
  EXPECT_EQ(find.attributes, dos::kDirectory);
  // SUB exists, but without the directory attribute in the request it does not match.
  EXPECT_EQ(dos::FindFirst("D:\\SUB", 0, &find), dos::kNoMoreFiles);
  EXPECT_EQ(dos::FindFirst("D:\\*.DOC", 0, &find), dos::kNoMoreFiles);
  // A missing directory has its own code, distinct from a directory in which nothing matched.
  EXPECT_EQ(dos::FindFirst("D:\\NODIR\\*.*", 0, &find), dos::kPathNotFound);
}

// Writes in pieces of every kind (single bytes, pieces that fill the buffer exactly, pieces
// larger than it that go to the file directly, line ends on the buffer's edge) must give the
// same file as the plain byte-by-byte rule: in text mode every "\n" becomes "\r\n".
TEST(DosStreamTest, PiecesOfEverySizeWriteWhatOneByteAtATimeWould) {
  ScratchDir dir;
  StartOn(dir);
  std::string data;
  // 61 is prime and does not divide 7919, so a line end falls on every 61st byte, starting with
  // the first. The extra 123 bytes keep the data from ending on a buffer edge.
  for (size_t i = 0; i < 5 * dos::kStreamBufferSize + 123; ++i)
    data += (i * 7919) % 61 == 0 ? '\n' : char('a' + i % 26);
  data[dos::kStreamBufferSize - 1] = '\n';  // a line end as the buffer's last byte
  const size_t big = 2 * dos::kStreamBufferSize + 5;
  // Each run cycles through its piece sizes; the last one puts small and large pieces
  // after each other, so a large piece meets a buffer that holds something.
  const std::vector<std::vector<size_t>> pieces = {
      {1}, {3}, {dos::kStreamBufferSize - 1}, {dos::kStreamBufferSize}, {big}, {7, big}};
  for (dos::StreamMode mode : {dos::StreamMode::kWriteBinary, dos::StreamMode::kWriteText}) {
    // The expected file is built one byte at a time, without any buffering, so it shares none of
    // the edge cases under test.
    std::string expected;
    for (char c : data) {
      if (mode == dos::StreamMode::kWriteText && c == '\n') expected += '\r';
      expected += c;
    }
    for (const std::vector<size_t>& sizes : pieces) {
      SCOPED_TRACE(std::to_string(sizes.front()) + "/" + std::to_string(sizes.size()) +
                   (mode == dos::StreamMode::kWriteText ? " text" : " binary"));
      dos::Stream out;
      ASSERT_EQ(dos::StreamOpen(&out, "D:\\P.BIN", mode), dos::kOk);
      // k walks through the sizes in turn: {7, big} gives 7, big, 7, big and so on, until the last
      // piece is cut to what remains.
      size_t k = 0;
      for (size_t at = 0; at < data.size();) {
        const size_t n = std::min(sizes[k++ % sizes.size()], data.size() - at);
        // The count returned is in the caller's bytes. A "\r" added in text mode is not part of
        // it.
        ASSERT_EQ(dos::StreamWrite(&out, data.data() + at, n), n);
        at += n;
      }
      // Asked before the close, so the position must include both the bytes still in the buffer
      // and each added "\r".
      EXPECT_EQ(dos::StreamTell(out), expected.size());
      ASSERT_EQ(dos::StreamClose(&out), dos::kOk);
      EXPECT_EQ(Text(dir.Read("P.BIN")), expected);
    }
  }
}

TEST(DosStreamTest, TextWriteBinaryReadSeekAndTell) {
  ScratchDir dir;
  StartOn(dir);
  dos::Stream out;
  ASSERT_EQ(dos::StreamOpen(&out, "D:\\T.TXT", dos::StreamMode::kWriteText), dos::kOk);
  EXPECT_EQ(dos::StreamWrite(&out, "one\ntwo\n", 8), 8u);
  EXPECT_TRUE(dos::StreamPutc(&out, '!'));
  // 8 bytes with two line ends make 10 in the file, and the "!" makes 11.
  EXPECT_EQ(dos::StreamTell(out), 11u);
  ASSERT_EQ(dos::StreamClose(&out), dos::kOk);
  EXPECT_FALSE(dos::StreamIsOpen(out));
  EXPECT_EQ(Text(dir.Read("T.TXT")), "one\r\ntwo\r\n!");

  // Larger than the buffer, so reads refill and seeks drop what is buffered.
  std::string data;
  for (int i = 0; i < 10000; ++i) data += char('a' + i % 26);
  dir.Write("BIG.BIN", data);
  dos::Stream in;
  ASSERT_EQ(dos::StreamOpen(&in, "D:\\BIG.BIN", dos::StreamMode::kReadBinary), dos::kOk);
  EXPECT_EQ(dos::StreamGetc(&in), 'a');
  std::string chunk(5000, '\0');
  ASSERT_EQ(dos::StreamRead(&in, chunk.data(), chunk.size()), 5000u);
  // The single byte read before has used up position 0, so the chunk starts at 1.
  EXPECT_EQ(chunk, data.substr(1, 5000));
  EXPECT_EQ(dos::StreamTell(in), 5001u);
  // The step back counts from what the caller has read, 5001, and not from where the buffer has
  // filled up to. It gives 5000.
  ASSERT_TRUE(dos::StreamSeek(&in, -1, dos::SeekFrom::kCurrent));
  EXPECT_EQ(dos::StreamTell(in), 5000u);
  EXPECT_EQ(dos::StreamGetc(&in), data[5000]);
  ASSERT_TRUE(dos::StreamSeek(&in, -2, dos::SeekFrom::kEnd));
  // The seek went to 9998 of 10000, so 2 of the 10 bytes asked for are there.
  EXPECT_EQ(dos::StreamRead(&in, chunk.data(), 10), 2u);
  EXPECT_EQ(dos::StreamGetc(&in), -1);
  EXPECT_TRUE(dos::StreamAtEnd(in));
  // Running into the end sets the end mark but is not an error.
  EXPECT_FALSE(dos::StreamError(in));
  EXPECT_EQ(dos::StreamClose(&in), dos::kOk);

  EXPECT_EQ(dos::StreamOpen(&in, "D:\\NONE.BIN", dos::StreamMode::kReadBinary), dos::kFileNotFound);
  EXPECT_FALSE(dos::StreamIsOpen(in));

  // A stream over a handle made exclusively.
  dos::Handle h = dos::kNoHandle;
  ASSERT_EQ(dos::CreateNewFile("D:\\NEW.TXT", 0, &h), dos::kOk);
  // The stream takes over a handle that is already open, so the file stays exclusively made.
  // Binary mode leaves the "\n" as it is.
  dos::StreamAttach(&out, h, dos::StreamMode::kWriteBinary);
  EXPECT_EQ(dos::StreamWrite(&out, "a\nb", 3), 3u);
  ASSERT_EQ(dos::StreamClose(&out), dos::kOk);
  EXPECT_EQ(Text(dir.Read("NEW.TXT")), "a\nb");
}

// ---- The read-ahead block of each open file ----

std::string Pattern(size_t n) {
  // The term i >> 9 shifts the letters by one every 512 bytes. Without it the text would repeat
  // every 26 bytes; with it, only every 13312, so bytes taken from a wrong offset are far more
  // likely to show. At 512 the letter is 'X' where it would have been 'W'.
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('A' + (i * 7 + (i >> 9)) % 26);
  return s;
}

// Seeks and reads in one step and cuts the result to the bytes received, so a read at or past the
// end gives "". It uses EXPECT because ASSERT cannot leave a function that returns a value.
std::string ReadAt(dos::Handle h, uint32_t position, size_t n) {
  uint32_t at = 0;
  EXPECT_EQ(dos::SeekFile(h, position, dos::SeekFrom::kStart, &at), dos::kOk);
  std::string out(n, '\0');
  size_t got = 0;
  EXPECT_EQ(dos::ReadFile(h, out.data(), n, &got), dos::kOk);
  out.resize(got);
  return out;
}

// The write starts at the given position and must be complete. A failed ASSERT leaves only this
// helper, and the calling test goes on.
void WriteAt(dos::Handle h, uint32_t position, std::string_view text) {
  uint32_t at = 0;
  ASSERT_EQ(dos::SeekFile(h, position, dos::SeekFrom::kStart, &at), dos::kOk);
  size_t written = 0;
  ASSERT_EQ(WriteText(h, text, &written), dos::kOk);
  ASSERT_EQ(written, text.size());
}

// A seek by 0 from the current position moves nothing and reports where the file pointer is.
uint32_t Tell(dos::Handle h) {
  uint32_t at = 0;
  EXPECT_EQ(dos::SeekFile(h, 0, dos::SeekFrom::kCurrent, &at), dos::kOk);
  return at;
}

TEST(ReadAheadTest, ReadsOfAnySizeAnywhereGiveTheFilesBytes) {
  ScratchDir dir;
  const std::string data = Pattern(300000);
  dir.Write("DATA.BIN", data);
  StartOn(dir);
  dos::Handle h = dos::kNoHandle;
  ASSERT_EQ(dos::OpenFile("D:\\DATA.BIN", dos::Access::kRead, &h), dos::kOk);
  // Runs in sequence, small reads far apart (so the block shrinks), then in sequence again
  // (so it grows), reads larger than any block, and reads across the end of the file.
  struct Read { uint32_t position; size_t n; };
  std::vector<Read> reads;
  for (uint32_t p = 0; p < 20000; p += 2048) reads.push_back({p, 2048});
  for (uint32_t p = 20000; p < 290000; p += 33000) reads.push_back({p, 2048});
  for (uint32_t p = 100000; p < 180000; p += 4096) reads.push_back({p, 4096});
  // Single bytes at an odd place and on both sides of the 64 KB edges, where an error of one in
  // the block's range would show.
  for (uint32_t p : {7u, 65535u, 65536u, 131071u}) reads.push_back({p, 1});
  reads.push_back({1000, 26000});
  reads.push_back({5, 70000});
  // The three reads at the end cover crossing it (10 of 100 bytes), standing on it, and starting
  // 100000 beyond it; the last two give nothing.
  reads.push_back({299990, 100});
  reads.push_back({300000, 10});
  reads.push_back({400000, 10});
  for (const Read& r : reads) {
    // substr throws for a start beyond the string, so the read at 400000 needs the check.
    const std::string expected = r.position < data.size() ? data.substr(r.position, r.n) : "";
    ASSERT_EQ(ReadAt(h, r.position, r.n), expected) << r.position << " " << r.n;
    // The pointer moves by the bytes received and not by those asked for: from 299990 to 300000,
    // while at 400000 it stays.
    EXPECT_EQ(Tell(h), r.position + expected.size());
  }
  dos::CloseFile(h);
}

TEST(ReadAheadTest, WritesThroughAnyHandleReachEveryReader) {
  ScratchDir dir;
  const std::string data = Pattern(200000);
  dir.Write("DATA.BIN", data);
  // A hard link gives one file a second name. A write must therefore reach readers by which file
  // they hold, as comparing paths would miss this one.
  ASSERT_EQ(link(dir.Host("DATA.BIN").c_str(), dir.Host("LINK.BIN").c_str()), 0);
  StartOn(dir);
  dos::Handle reader = dos::kNoHandle, linked = dos::kNoHandle, writer = dos::kNoHandle;
  ASSERT_EQ(dos::OpenFile("D:\\DATA.BIN", dos::Access::kRead, &reader), dos::kOk);
  ASSERT_EQ(dos::OpenFile("D:\\LINK.BIN", dos::Access::kRead, &linked), dos::kOk);
  ASSERT_EQ(dos::OpenFile("D:\\data.bin", dos::Access::kReadWrite, &writer), dos::kOk);
  // Both readers hold the bytes around 1000 when another handle changes them.
  ASSERT_EQ(ReadAt(reader, 1000, 16), data.substr(1000, 16));
  // These first reads matter: they bring the old bytes into the readers' blocks, without which the
  // checks after the write could not catch a stale block.
  ASSERT_EQ(ReadAt(linked, 1000, 16), data.substr(1000, 16));
  WriteAt(writer, 1004, "WXYZ");
  std::string changed = data;
  changed.replace(1004, 4, "WXYZ");
  EXPECT_EQ(ReadAt(reader, 1000, 16), changed.substr(1000, 16));
  EXPECT_EQ(ReadAt(linked, 1000, 16), changed.substr(1000, 16));
  // A handle that reads and writes sees its own writes.
  ASSERT_EQ(ReadAt(writer, 5000, 16), data.substr(5000, 16));
  WriteAt(writer, 5002, "ab");
  changed.replace(5002, 2, "ab");
  EXPECT_EQ(ReadAt(writer, 5000, 16), changed.substr(5000, 16));
  // A write that touches only the first or only the last byte a new reader's block may
  // hold (it reads 64 KB ahead of its first read); and one far behind any block.
  for (uint32_t touched : {70000u - 2, 70000u + 65535}) {
    // A new handle for each pass, so its first read places a block starting at 70000. Three bytes
    // at 69998 then touch only the block's first byte, and three at 135535 only its last.
    dos::Handle fresh = dos::kNoHandle;
    ASSERT_EQ(dos::OpenFile("D:\\DATA.BIN", dos::Access::kRead, &fresh), dos::kOk);
    ASSERT_EQ(ReadAt(fresh, 70000, 16), changed.substr(70000, 16));
    WriteAt(writer, touched, "<<!");
    changed.replace(touched, 3, "<<!");
    // 65544 is 64 KB and 8 bytes more, so the comparison runs through the whole block and over its
    // end, past the bytes changed there.
    EXPECT_EQ(ReadAt(fresh, 70000, 65544), changed.substr(70000, 65544)) << touched;
    dos::CloseFile(fresh);
  }
  WriteAt(writer, 190000, "far");
  changed.replace(190000, 3, "far");
  EXPECT_EQ(ReadAt(reader, 189999, 5), changed.substr(189999, 5));
  // A program run meanwhile may have written the file too.
  ASSERT_EQ(ReadAt(reader, 0, 16), changed.substr(0, 16));
  int code = -1;
  // dd puts "123" at bytes 5 to 7, and notrunc keeps the rest of the file. The bare name works
  // because the program starts in the current directory of D:.
  const std::string script = "printf 123 | dd of=DATA.BIN bs=1 seek=5 conv=notrunc 2>/dev/null";
  // C: is the host root, so this runs /bin/sh. The change does not pass through the platform's own
  // writes, so blocks read before the call cannot be relied on after it.
  ASSERT_EQ(dos::Execute("C:\\bin\\sh", {"sh", "-c", script}, &code), dos::kOk);
  ASSERT_EQ(code, 0);
  changed.replace(5, 3, "123");
  EXPECT_EQ(ReadAt(reader, 0, 16), changed.substr(0, 16));
  for (dos::Handle h : {reader, linked, writer}) dos::CloseFile(h);
  EXPECT_EQ(Text(dir.Read("DATA.BIN")), changed);
}

TEST(ReadAheadTest, TruncationAndSeeksKeepLengthAndPosition) {
  ScratchDir dir;
  const std::string data = Pattern(100000);
  dir.Write("DATA.BIN", data);
  StartOn(dir);
  dos::Handle reader = dos::kNoHandle, writer = dos::kNoHandle;
  ASSERT_EQ(dos::OpenFile("D:\\DATA.BIN", dos::Access::kRead, &reader), dos::kOk);
  ASSERT_EQ(dos::OpenFile("D:\\DATA.BIN", dos::Access::kWrite, &writer), dos::kOk);
  ASSERT_EQ(ReadAt(reader, 0, 10), data.substr(0, 10));
  EXPECT_EQ(Tell(reader), 10u);  // the file pointer, not where the block read up to

  // The file is cut at 100 behind the reader's back: its block held far more.
  uint32_t at = 0;
  ASSERT_EQ(dos::SeekFile(writer, 100, dos::SeekFrom::kStart, &at), dos::kOk);
  size_t n = 0;
  ASSERT_EQ(dos::WriteFile(writer, nullptr, 0, &n), dos::kOk);
  // 100 bytes are asked for, but the file now ends at 100, so 50 come back even though the old
  // block held more.
  EXPECT_EQ(ReadAt(reader, 50, 100), data.substr(50, 50));
  EXPECT_EQ(Tell(reader), 100u);
  EXPECT_EQ(ReadAt(reader, 100, 10), "");
  // The end must come from the file's present length and not from what was known when the reader
  // opened it.
  ASSERT_EQ(dos::SeekFile(reader, 0, dos::SeekFrom::kEnd, &at), dos::kOk);
  EXPECT_EQ(at, 100u);
  // Grown again, it shows the new bytes, not the ones the block once held there.
  WriteAt(writer, 100, "tail");
  WriteAt(writer, 60, "MID");
  // The first 100 old bytes and "tail" make 104, with "MID" over bytes 60 to 62. The read at 40
  // therefore gets 64 of its 100 bytes.
  std::string changed = data.substr(0, 100) + "tail";
  changed.replace(60, 3, "MID");
  EXPECT_EQ(ReadAt(reader, 40, 100), changed.substr(40));
  // Seeks relative to the file pointer and the end, and a seek before the start, which
  // fails and leaves the pointer where it was.
  ASSERT_EQ(dos::SeekFile(reader, 20, dos::SeekFrom::kStart, &at), dos::kOk);
  ASSERT_EQ(dos::SeekFile(reader, 5, dos::SeekFrom::kCurrent, &at), dos::kOk);
  EXPECT_EQ(at, 25u);
  // 25 - 26 would be -1, before the start of the file.
  EXPECT_EQ(dos::SeekFile(reader, -26, dos::SeekFrom::kCurrent, &at), dos::kInvalidFunction);
  EXPECT_EQ(Tell(reader), 25u);
  // 104 - 3 gives 101, which is why the read below gets "ail" without the "t".
  ASSERT_EQ(dos::SeekFile(reader, -3, dos::SeekFrom::kEnd, &at), dos::kOk);
  EXPECT_EQ(at, 101u);
  std::string tail(8, '\0');
  ASSERT_EQ(dos::ReadFile(reader, tail.data(), tail.size(), &n), dos::kOk);
  EXPECT_EQ(tail.substr(0, n), "ail");
  // Created afresh under the same name, the file is empty for the reader too.
  ASSERT_EQ(ReadAt(reader, 0, 10), changed.substr(0, 10));
  dos::Handle created = dos::kNoHandle;
  // Creating over an existing name empties the same file, so a reader opened earlier must drop its
  // block and then see what the new handle writes.
  ASSERT_EQ(dos::CreateFile("D:\\DATA.BIN", 0, &created), dos::kOk);
  EXPECT_EQ(ReadAt(reader, 0, 10), "");
  WriteAt(created, 0, "new");
  EXPECT_EQ(ReadAt(reader, 0, 10), "new");
  for (dos::Handle h : {reader, writer, created}) dos::CloseFile(h);
}

TEST(ReadAheadTest, InjectedReadFaultsCountWhatTheProgramReceives) {
  ScratchDir dir;
  const std::string data = Pattern(200000);
  dir.Write("DATA.BIN", data);
  platform::TestMachine machine;
  // The limit counts what is handed to the program. Were it charged for what the block reads
  // ahead, the first read would already use it up.
  machine.read_fault_after = 3000;
  StartOn(dir, machine);
  dos::Handle h = dos::kNoHandle, other = dos::kNoHandle;
  ASSERT_EQ(dos::OpenFile("D:\\DATA.BIN", dos::Access::kRead, &h), dos::kOk);
  ASSERT_EQ(dos::OpenFile("D:\\DATA.BIN", dos::Access::kRead, &other), dos::kOk);
  // The block reads far ahead, but the program gets 3000 bytes in all, then short reads.
  EXPECT_EQ(ReadAt(h, 0, 2048), data.substr(0, 2048));
  // 3000 - 2048 leaves 952 bytes for this read.
  EXPECT_EQ(ReadAt(h, 2048, 2048), data.substr(2048, 952));
  EXPECT_EQ(ReadAt(h, 3000, 10), "");
  // The block may still hold these bytes, but handing them out again counts like any other read,
  // and nothing is left of the limit.
  EXPECT_EQ(ReadAt(h, 0, 10), "");
  // The limit belongs to the machine and not to a handle, so a second handle that has read nothing
  // yet gets nothing either.
  EXPECT_EQ(ReadAt(other, 100000, 10), "");
  for (dos::Handle handle : {h, other}) dos::CloseFile(handle);
}

}  // namespace
