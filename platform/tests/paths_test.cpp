// DOS paths on the host: separators, dots, drives and their defaults, the longest prefix,
// lookup without regard to case, code page names and arguments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/code_pages.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "tests/support/scratch_dir.h"

namespace {

using kez::testing::ScratchDir;

std::string Real(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  std::string out = real ? real : path;
  std::free(real);
  return out;
}

// C: is the host root, D: the scratch directory, and D: is current at its root.
void StartOn(const ScratchDir& dir, int codepage = 437) {
  platform::TestMachine machine;
  machine.drives = {{'C', "/"}, {'D', dir.path()}};
  machine.current_drive = 'D';
  machine.codepage = codepage;
  platform::InitTest(machine);
}

// Restores the host working directory and environment variables a test changes.
class HostState {
 public:
  HostState() : cwd_(std::filesystem::current_path()) {}
  ~HostState() {
    std::filesystem::current_path(cwd_);
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void Set(const std::string& name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::filesystem::path cwd_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(PathsTest, SeparatorsDotsAndDriveRelativePaths) {
  ScratchDir dir;
  dir.Write("SUB/F.TXT", "x");
  StartOn(dir);
  std::string root = Real(dir.path());
  EXPECT_EQ(paths::ToHost("D:\\SUB/F.TXT"), root + "/SUB/F.TXT");
  EXPECT_EQ(paths::ToHost("D:/SUB\\..\\.\\SUB\\F.TXT"), root + "/SUB/F.TXT");
  EXPECT_EQ(paths::ToHost("D:\\..\\..\\SUB"), root + "/SUB");  // ".." stops at the drive root
  EXPECT_EQ(paths::ToHost("D:"), root);
  EXPECT_EQ(paths::ToHost("C:\\"), "/");
  ASSERT_EQ(dos::ChangeDirectory("D:\\SUB"), dos::kOk);
  EXPECT_EQ(paths::ToHost("D:F.TXT"), root + "/SUB/F.TXT");
  EXPECT_EQ(paths::ToHost("F.TXT"), root + "/SUB/F.TXT");
  EXPECT_EQ(paths::ToHost(".\\F.TXT"), root + "/SUB/F.TXT");
  EXPECT_EQ(paths::ToHost("\\F.TXT"), root + "/F.TXT");
  // C: keeps its own current directory: the host working directory, which it holds.
  EXPECT_EQ(paths::ToHost("C:ETC"), Real(std::filesystem::current_path().string()) + "/ETC");
  EXPECT_FALSE(paths::ToHost("Q:\\X"));
  EXPECT_FALSE(paths::ToHost("D:\\*.TXT"));
}

TEST(PathsTest, DriveDefaultsAndDriveSetting) {
  HostState host;
  ScratchDir data, temp;
  platform::InitTest(platform::TestMachine());
  EXPECT_EQ(paths::DriveRoot('C'), "/");
  const char* home = getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(paths::DriveRoot('H'), Real(home));
  }
  const char* tmpdir = getenv("TMPDIR");
  EXPECT_EQ(paths::DriveRoot('t'), Real(tmpdir && *tmpdir ? tmpdir : "/tmp"));
  EXPECT_EQ(paths::LastDrive(), 'T');
  EXPECT_EQ(dos::SelectDrive(uint8_t(paths::CurrentDrive() - 'A')), 'T' - 'A' + 1);

  host.Set("HOME", "/");
  host.Set("KEZ_DRIVES", ("D=" + data.path() + ";t=" + temp.path() + ";H=;X=/usr").c_str());
  platform::InitHost(0, nullptr);
  EXPECT_EQ(paths::DriveRoot('D'), Real(data.path()));
  EXPECT_EQ(paths::DriveRoot('T'), Real(temp.path()));
  EXPECT_EQ(paths::DriveRoot('H'), "");
  EXPECT_EQ(paths::LastDrive(), 'X');
  EXPECT_EQ(dos::SelectDrive(uint8_t(dos::GetCurrentDrive())), 'X' - 'A' + 1);
  platform::InitTest(platform::TestMachine());
}

TEST(PathsTest, LongestPrefixChoosesTheDrive) {
  HostState host;
  ScratchDir dir;
  dir.Write("SRC/KEZ/A.C", "x");
  std::string root = Real(dir.path());
  std::filesystem::current_path(root + "/SRC/KEZ");
  StartOn(dir);
  EXPECT_EQ(paths::FromHost(root + "/SRC/A.C"), "D:\\SRC\\A.C");
  EXPECT_EQ(paths::FromHost(root), "D:\\");
  EXPECT_EQ(paths::FromHost("/etc/passwd"), "C:\\etc\\passwd");
  // A sibling whose name merely begins like the drive's directory is not on the drive.
  std::string sibling = "C:" + root + "x\\y";
  std::replace(sibling.begin(), sibling.end(), '/', '\\');
  EXPECT_EQ(paths::FromHost(root + "x/y"), sibling);

  // The working directory picks the current drive and its directory; C: reaches it too.
  platform::TestMachine machine;
  machine.drives = {{'C', "/"}, {'D', dir.path()}};
  platform::InitTest(machine);
  EXPECT_EQ(dos::GetCurrentDrive(), 'D' - 'A');
  std::string current;
  ASSERT_EQ(dos::GetCurrentDirectory(0, &current), dos::kOk);
  EXPECT_EQ(current, "SRC\\KEZ");
  ASSERT_EQ(dos::GetCurrentDirectory(3, &current), dos::kOk);
  EXPECT_EQ(paths::ToHost("A.C"), root + "/SRC/KEZ/A.C");
  EXPECT_EQ(paths::ToHost("C:A.C"), root + "/SRC/KEZ/A.C");
  EXPECT_EQ(dos::GetCurrentDirectory(5, &current), dos::kInvalidDrive);
}

TEST(PathsTest, CaseInsensitiveLookupPrefersTheExactName) {
  ScratchDir dir;
  dir.Write("Readme.TXT", "r");
  dir.Write("Sub/inner.txt", "i");
  dir.Write("abc", "lower");
  dir.Write("ABC", "upper");
  dir.Write("NOEXT", "n");
  StartOn(dir);
  std::string root = Real(dir.path());
  EXPECT_EQ(paths::ToHost("D:\\README.TXT"), root + "/Readme.TXT");
  EXPECT_EQ(paths::ToHost("D:\\SUB\\INNER.TXT"), root + "/Sub/inner.txt");
  EXPECT_EQ(paths::ToHost("D:\\abc"), root + "/abc");
  EXPECT_EQ(paths::ToHost("D:\\ABC"), root + "/ABC");
  EXPECT_EQ(paths::ToHost("D:\\Abc"), root + "/ABC");  // no exact name: the first in byte order
  EXPECT_EQ(paths::ToHost("D:\\noext."), root + "/NOEXT");  // a trailing dot means no extension
  // New names are made as written, also below a directory found without regard to case.
  EXPECT_EQ(paths::ToHost("D:\\SUB\\New.Txt"), root + "/Sub/New.Txt");
  EXPECT_EQ(paths::ToHost("D:\\NEW\\File.Txt"), root + "/NEW/File.Txt");
}

TEST(PathsTest, CodePageNamesRoundTrip) {
  ScratchDir dir;
  StartOn(dir);
  const std::string resume437 = "R\x90SUM\x90.TXT";  // RÉSUMÉ.TXT in code page 437
  EXPECT_EQ(paths::CodePageToUtf8(resume437), "RÉSUMÉ.TXT");
  EXPECT_EQ(paths::Utf8ToCodePage("RÉSUMÉ.TXT"), resume437);

  dos::Handle h = dos::kNoHandle;
  ASSERT_EQ(dos::CreateFile("D:\\" + resume437, 0, &h), dos::kOk);
  ASSERT_EQ(dos::CloseFile(h), dos::kOk);
  EXPECT_TRUE(dir.Exists("RÉSUMÉ.TXT"));
  EXPECT_EQ(paths::FromHost(dir.Host("RÉSUMÉ.TXT")), "D:\\" + resume437);
  // The lower-case name in the code page finds the host file.
  EXPECT_EQ(paths::ToHost("D:\\r\x82sum\x82.txt"), Real(dir.path()) + "/RÉSUMÉ.TXT");

  // Typed into an editor (code page bytes), a host path reaches the same file.
  EXPECT_EQ(paths::TypedPath(dir.Host("") + resume437), "D:\\" + resume437);
  EXPECT_EQ(paths::TypedPath("OUT\\" + resume437), "OUT\\" + resume437);

  // A host name without a form in the code page: a directory search passes it over (it
  // must never become a name inside an archive), and nothing is altered.
  dir.Write("snow\u2603.txt", "s");
  EXPECT_FALSE(paths::Utf8ToCodePage("snow\u2603.txt"));
  EXPECT_FALSE(paths::Utf8InCodePageAlone("snow\u2603.txt"));
  dos::FindData find;
  ASSERT_EQ(dos::FindFirst("D:\\*.*", 0, &find), dos::kOk);
  EXPECT_EQ(find.name, resume437);
  EXPECT_EQ(dos::FindNext(&find), dos::kNoMoreFiles);
  EXPECT_TRUE(dir.Exists("snow\u2603.txt"));

  // Other pages: Cyrillic in 866, the same accented letters at other places in 850.
  StartOn(dir, 866);
  std::optional<std::string> cyrillic = paths::Utf8ToCodePage("Файл.txt");
  ASSERT_TRUE(cyrillic);
  EXPECT_EQ(uint8_t((*cyrillic)[0]), 0x94);
  EXPECT_EQ(paths::CodePageToUtf8(*cyrillic), "Файл.txt");
  EXPECT_FALSE(paths::Utf8ToCodePage("RÉSUMÉ.TXT"));
  StartOn(dir, 850);
  EXPECT_EQ(paths::Utf8ToCodePage("Ø"), "\x9D");
}

// A name the program is given (an argument, a host path) with characters the code page has
// no form for holds each of them in a control byte: the name opens the very file, also in
// another case, and goes back to the host whole; a search still passes such files over.
TEST(PathsTest, HostNamesOutsideTheCodePageAreHeldWhole) {
  ScratchDir dir;
  StartOn(dir);
  const std::string root = Real(dir.path());
  dir.Write("\u017Dlu\u0165ou\u010Dk\u00FD k\u016F\u0148.KEZ", "horse");
  dir.Write("snow\u2603", "s");
  const std::string given =
      paths::TranslateArgument("\u017Dlu\u0165ou\u010Dk\u00FD k\u016F\u0148.KEZ");
  EXPECT_EQ(given, "\x01lu\x02ou\x03k\x04 k\x05\x06.KEZ");
  struct Case {
    std::string dos;
    std::string host;  // empty: no such file
  };
  const Case cases[] = {
      {given, root + "/\u017Dlu\u0165ou\u010Dk\u00FD k\u016F\u0148.KEZ"},
      {"D:\\\x01LU\x02OU\x03K\x04 K\x05\x06.KEZ",
       root + "/\u017Dlu\u0165ou\u010Dk\u00FD k\u016F\u0148.KEZ"},
      {*paths::FromHost(root + "/snow\u2603"), root + "/snow\u2603"},
      {"SNOW\x07", ""},  // a byte that holds nothing is no stand-in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    const std::optional<std::string> host = paths::ToHost(c.dos);
    ASSERT_TRUE(host);
    if (c.host.empty()) {
      EXPECT_NE(access(host->c_str(), F_OK), 0);
      continue;
    }
    EXPECT_EQ(*host, c.host);
    dos::Handle h = dos::kNoHandle;
    EXPECT_EQ(dos::OpenFile(c.dos, dos::Access::kRead, &h), dos::kOk);
    dos::CloseFile(h);
  }
  // The same character is held by the same byte; known ones convert back and forth.
  EXPECT_EQ(paths::TranslateArgument("\u0165"), "\x02");
  EXPECT_EQ(paths::Utf8ToCodePage("\u016F"), "\x05");
  EXPECT_EQ(paths::CodePageToUtf8("\x03\x04"), "\u010D\u00FD");
  EXPECT_FALSE(paths::Utf8InCodePageAlone("\u016F"));
  dos::FindData find;
  EXPECT_EQ(dos::FindFirst("D:\\*.*", 0, &find), dos::kNoMoreFiles);
  // Room for 22 characters: past that a host path has no DOS form, an argument a "?".
  std::string many;
  for (char32_t c = 0x4E00; c < 0x4E00 + 22; ++c) codepage::AppendUtf8(c, &many);
  EXPECT_FALSE(paths::FromHost(root + "/" + many));
  EXPECT_NE(paths::TranslateArgument(many).find('?'), std::string::npos);
}

TEST(PathsTest, TranslateArgument) {
  ScratchDir dir;
  StartOn(dir);
  std::string root = Real(dir.path());
  struct Case {
    std::string host, dos;
  };
  const Case cases[] = {
      {"/etc/hosts", "C:\\etc\\hosts"},   // a host path, on the drive that holds it deepest
      {root + "/A.KEZ", "D:\\A.KEZ"},
      {root + "/", "D:\\"},
      {root + "/OUT/", "D:\\OUT\\"},  // a directory keeps its trailing separator
      {"/etc/", "C:\\etc\\"},
      {"/usr/../etc/x", "C:\\etc\\x"},
      {"dir/sub/a.kez", "dir\\sub\\a.kez"},  // a relative path: separators only
      {"a.kez", "a.kez"},
      {"/v", "/v"},                    // options stay as they are
      {"/Wless", "/Wless"},
      {"/tmp", "/tmp"},                // no second "/": an option
      {"/c2/s3", "/c2/s3"},            // options run together: "/c2" is no host directory
      {"-x/y", "-x/y"},
      {"/", "/"},
      {"R\u00C9SUM\u00C9", "R\x90SUM\x90"},
  };
  for (const Case& c : cases) EXPECT_EQ(paths::TranslateArgument(c.host), c.dos) << c.host;
}

}  // namespace
