// Lookups without regard to case come from a listing of the directory that our own changes
// keep current and a change of the directory by anyone else renews.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_files.h"
#include "platform/machine.h"
#include "platform/name_table.h"
#include "tests/support/scratch_dir.h"

namespace {

using kez::testing::ScratchDir;

class DirectoryListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::TestMachine machine;
    machine.drives = {{'C', "/"}, {'D', dir.path()}};
    machine.current_drive = 'D';
    platform::InitTest(machine);
  }
  bool Opens(const char* path) {
    dos::Handle h;
    if (dos::OpenFile(path, dos::Access::kRead, &h) != dos::kOk) return false;
    dos::CloseFile(h);
    return true;
  }
  void Create(const char* path) {
    dos::Handle h;
    ASSERT_EQ(dos::CreateFile(path, 0, &h), dos::kOk) << path;
    dos::CloseFile(h);
  }
  // Sets the directory's modification time to a value no earlier change can have had.
  void MarkChanged(const std::string& name) {
    static time_t next = 1000000000;
    struct timespec times[2] = {{next, 0}, {next, 0}};
    ++next;
    ASSERT_EQ(utimensat(AT_FDCWD, dir.Host(name).c_str(), times, 0), 0);
  }
  ScratchDir dir;
};

TEST_F(DirectoryListingTest, OurOwnChangesKeepTheListingCurrent) {
  dir.Write("box/Readme.TXT", "r");
  EXPECT_TRUE(Opens("D:\\BOX\\README.TXT"));  // the listing is read here
  Create("D:\\box\\New.Txt");
  EXPECT_TRUE(Opens("D:\\box\\NEW.TXT"));
  ASSERT_EQ(dos::RenameFile("D:\\box\\new.txt", "D:\\box\\Moved.Txt"), dos::kOk);
  EXPECT_FALSE(Opens("D:\\box\\NEW.TXT"));
  EXPECT_TRUE(Opens("D:\\box\\MOVED.TXT"));
  ASSERT_EQ(dos::DeleteFile("D:\\box\\moved.txt"), dos::kOk);
  // Gone from the listing: a new file of the name is made as written, not as the old one.
  Create("D:\\box\\MOVED.TXT");
  ASSERT_EQ(dos::MakeDirectory("D:\\box\\Sub"), dos::kOk);
  Create("D:\\box\\SUB\\x");
  EXPECT_NE(dos::RemoveDirectory("D:\\box\\sub"), dos::kOk);  // not empty
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"box", "box/MOVED.TXT", "box/Readme.TXT",
                                                  "box/Sub", "box/Sub/x"}));
}

TEST_F(DirectoryListingTest, AChangeByAnyoneElseRenewsTheListing) {
  dir.Write("box/Readme.TXT", "r");
  EXPECT_TRUE(Opens("D:\\BOX\\README.TXT"));
  ASSERT_EQ(std::rename(dir.Host("box/Readme.TXT").c_str(), dir.Host("box/Other.txt").c_str()), 0);
  dir.Write("box/Third.txt", "t");
  MarkChanged("box");
  EXPECT_FALSE(Opens("D:\\BOX\\README.TXT"));
  EXPECT_TRUE(Opens("D:\\BOX\\OTHER.TXT"));
  EXPECT_TRUE(Opens("D:\\box\\third.TXT"));
  // Of two names that differ in case only, the first in byte order is the one found.
  dir.Write("box/other.TXT", "second");
  MarkChanged("box");
  dos::Handle h;
  ASSERT_EQ(dos::OpenFile("D:\\BOX\\OTHER.TXT", dos::Access::kRead, &h), dos::kOk);
  char c = 0;
  size_t got = 0;
  dos::ReadFile(h, &c, 1, &got);
  dos::CloseFile(h);
  EXPECT_EQ(c, 'r');  // "Other.txt", once Readme.TXT
}

// The listing's table, held against a plain set through adds, removals and re-adds many enough
// to grow it several times and to fill it with removed places: every folded form answers
// exactly the host names it holds, however many share it.
TEST(NameTableTest, AnswersLikeASetThroughGrowthAndRemovals) {
  platform::listing::NameTable table;
  std::set<std::pair<std::string, std::string>> reference;  // (folded, host)
  auto host_of = [](int i) {
    // Three case variants share each folded form.
    std::string host = "f" + std::to_string(i / 3) + ".txt";
    if (i % 3 == 1) host[0] = 'F';
    if (i % 3 == 2) host = "F" + std::to_string(i / 3) + ".TXT";
    return host;
  };
  auto folded_of = [](const std::string& host) {
    std::string f = host;
    for (char& c : f) c = char(std::toupper(static_cast<unsigned char>(c)));
    return f;
  };
  auto check = [&](int upto) {
    for (int i = 0; i < upto; i += 3) {
      const std::string folded = folded_of(host_of(i));
      std::vector<std::string> got, want;
      table.ForEach(folded, [&](std::string_view h) { got.emplace_back(h); });
      for (auto it = reference.lower_bound({folded, ""});
           it != reference.end() && it->first == folded; ++it) {
        want.push_back(it->second);
      }
      std::sort(got.begin(), got.end());
      ASSERT_EQ(got, want) << folded;
    }
    ASSERT_EQ(table.size(), reference.size());
  };
  constexpr int kNames = 3000;
  for (int i = 0; i < kNames; ++i) {
    const std::string host = host_of(i);
    table.Insert(folded_of(host), host);
    table.Insert(folded_of(host), host);  // a second add of the same name changes nothing
    reference.insert({folded_of(host), host});
  }
  check(kNames);
  for (int round = 0; round < 3; ++round) {
    for (int i = round; i < kNames; i += 2) {  // removed again and again: places pile up
      const std::string host = host_of(i);
      table.Erase(folded_of(host), host);
      reference.erase({folded_of(host), host});
    }
    table.Erase("NOT THERE", "not there");
    check(kNames);
    for (int i = round; i < kNames; i += 4) {
      const std::string host = host_of(i);
      table.Insert(folded_of(host), host);
      reference.insert({folded_of(host), host});
    }
    check(kNames);
  }
}

}  // namespace
