// Shift+F3 on the test console: the module chooser's window, colours, keys and mouse, and
// the store's order around the command.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

#include "archive/sort.h"
#include "viewer/commands/make_sfx.h"
#include "viewer/commands/sfx_module.h"
#include "viewer/tests/sfx_test_files.h"
#include "viewer/tests/viewer_fixture.h"

namespace kez::testing {
namespace {

using platform::test::MouseButtons;
using platform::test::MouseTo;

constexpr uint16_t kShiftF3 = key::ShiftF(3);

class SfxScreenTest : public ViewerFixture {
 protected:
  void Start(platform::TestMachine machine) override {
    UseViewerProgram(&machine);
    ViewerFixture::Start(machine);
    g_sfx = SfxState{};
    WriteViewerProgram(dir_, SfxBuildFile("MODULES.BLK"));
  }
  // The module the made file was made with, by where its archive starts; 0 for none.
  int MadeWith() const {
    if (g_archive.name != "C:\\A.EXE") return 0;
    for (int m = 1; m <= kSfxModuleCount; ++m)
      if (g_archive.start_offset == ModuleSize(m)) return m;
    return -1;
  }
  // Back to a fresh archive and no made file.
  void Again(bool mouse = false) {
    ScreenClose();
    CloseArchive();
    std::filesystem::remove(dir_.Host("A.EXE"));
    Machine(platform::TestMachine{}, mouse);
    Open(NumberedArchive(5));
  }
};

TEST_F(SfxScreenTest, ChooserWindowAndItsColours) {
  Open(NumberedArchive(5));
  Press(kShiftF3);
  std::vector<std::string> rows;
  std::vector<uint8_t> attrs;
  WhenWaiting([&] {
    for (int r = 7; r <= 14; ++r) rows.push_back(Row(r));
    for (int r = 9; r <= 13; ++r) {
      attrs.push_back(AttrAt(25, r));
      attrs.push_back(AttrAt(54, r));
    }
    attrs.push_back(AttrAt(24, 9));  // the frame's column
    attrs.push_back(AttrAt(55, 9));
    Press(key::kEsc);
  });
  Pump();
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_NE(rows[1].find(" Choose an EXKEZ SFX module "), std::string::npos) << rows[1];
  for (int m = 1; m <= kSfxModuleCount; ++m)
    EXPECT_EQ(rows[size_t(m + 1)].substr(28, 24), ModuleChooserLine(m)) << m;
  // The first line is active across the box's inside, columns 25 to 54.
  const uint8_t highlight = Attr(kRoleListHighlight), text = Attr(kRoleListText);
  EXPECT_EQ(attrs[0], highlight);
  EXPECT_EQ(attrs[1], highlight);
  for (size_t i = 2; i < 10; ++i) EXPECT_EQ(attrs[i], text) << i;
  EXPECT_NE(attrs[10], highlight);
  EXPECT_NE(attrs[11], highlight);
  // Esc: the panel is back and nothing was made.
  EXPECT_EQ(Cells(0, 3, 9), "F0000.TXT");
  EXPECT_FALSE(dir_.Exists("A.EXE"));
  EXPECT_EQ(g_dialog.mode, kModeNone);
}

TEST_F(SfxScreenTest, ChooserKeys) {
  struct Case {
    std::vector<uint16_t> keys;  // Enter follows
    int module;
  };
  const std::vector<Case> cases = {
      {{}, 1},
      {{key::kDown}, 2},
      {{key::kDown, key::kDown, key::kDown}, 4},
      {{key::kDown, key::kDown, key::kDown, key::kDown, key::kDown}, 1},  // round from the last
      {{key::kDown, key::kDown, key::kUp}, 2},
      {{key::kUp}, kModuleMidge},  // round from the first
      {{key::kEnd}, kModuleMidge},
      {{key::kPgDn}, kModuleMidge},
      {{key::kDown, key::kDown, key::kHome}, 1},
      {{key::kEnd, key::kPgUp}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    Again();
    Press(kShiftF3);
    for (uint16_t k : c.keys) Press(k);
    Press(key::kEnter);
    std::string editor;
    if (c.module == kModuleMidge) {
      // Midge asks for its routine; Esc there ends the command.
      WhenWaiting([&] {
        editor = Row(6);
        Press(key::kEsc);
      });
    }
    Pump();
    if (c.module == kModuleMidge) {
      EXPECT_NE(editor.find("EXKEZ Midge SFX"), std::string::npos) << editor;
      EXPECT_EQ(MadeWith(), 0);
    } else {
      EXPECT_EQ(MadeWith(), c.module);
      EXPECT_NE(Row(0).find("A.EXE"), std::string::npos) << Row(0);
    }
  }
}

TEST_F(SfxScreenTest, ChooserMouse) {
  struct Step {
    int row;
    uint16_t buttons;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool enter;  // Enter ends it
    int module;
  };
  const std::vector<Case> cases = {
      {"press and Enter", {{11, 1}, {11, 0}}, true, 3},
      {"drag", {{10, 1}, {11, 1}, {12, 1}, {12, 0}}, true, 4},
      {"double click", {{10, 1}, {10, 0}, {10, 1}, {10, 0}}, false, 2},
      {"right click", {{12, 2}, {12, 0}}, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Again(true);
    Press(kShiftF3);
    for (const Step& s : c.steps) {
      MouseTo(40, s.row);
      MouseButtons(s.buttons);
    }
    if (c.enter) Press(key::kEnter);
    Pump();
    EXPECT_EQ(MadeWith(), c.module);
  }
}

TEST_F(SfxScreenTest, MidgeTakesARoutineByALongHostPathKeptWhole) {
  const std::string deep = std::string(50, 'r') + "/" + std::string(50, 'o');
  ASSERT_GT(dir_.Host(deep).size(), 68u);
  const std::vector<uint8_t> file = RoutineFile("routine");
  dir_.Write(deep + "/SETUP.SFX", file);
  Open(NumberedArchive(5));
  Press(kShiftF3);
  Press(key::kEnd);
  Press(key::kEnter);
  WhenWaiting([&] {
    Type(dir_.Host(deep + "/SETUP.SFX"));
    Press(key::kEnter);
  });
  Pump();
  EXPECT_EQ(MadeWith(), kModuleMidge);
  const std::vector<uint8_t> made = dir_.Read("A.EXE");
  // The routine block stands behind the main header record.
  EXPECT_NE(std::search(made.begin(), made.end(), file.begin() + 12, file.end()), made.end());
}

TEST_F(SfxScreenTest, ARefusedRoutineIsReportedOverThePanelNotOverTheEditor) {
  Open(NumberedArchive(5));
  Press(kShiftF3);
  Press(key::kEnd);
  Press(key::kEnter);
  std::string screen;
  WhenWaiting([&] {
    Type("NOPE.SFX");
    Press(key::kEnter);
    WhenWaiting([&] {
      for (int row = 0; row < 25; ++row) screen += Row(row) + "\n";
      Press(key::kEnter);
    });
  });
  Pump();
  EXPECT_NE(screen.find("Cannot open Installation routine file"), std::string::npos);
  // The editor box is wider than the message: its left end would show beside it.
  EXPECT_EQ(screen.find("Enter nam"), std::string::npos) << screen;
  EXPECT_EQ(MadeWith(), 0);
}

TEST_F(SfxScreenTest, TheUsersOrderComesBackWhenNothingWasMade) {
  Open(NumberedArchive(5));
  Press(key::ShiftF(9));
  Press(key::kDown);  // name descending
  Press(key::kEnter);
  Pump();
  ASSERT_EQ(Cells(0, 3, 9), "F0004.TXT");
  Press(kShiftF3);
  Press(key::kEsc);
  Pump();
  EXPECT_EQ(g_sort.current_order, 2);
  EXPECT_EQ(Cells(0, 3, 9), "F0004.TXT");
  // A made file is read anew, in the command line's order.
  Press(kShiftF3);
  Press(key::kEnter);
  Pump();
  EXPECT_EQ(MadeWith(), 1);
  EXPECT_EQ(g_sort.current_order, g_sort.initial_order);
  EXPECT_EQ(Cells(0, 3, 9), "F0000.TXT");
  EXPECT_EQ(g_panel.cursor, 0);
}

}  // namespace
}  // namespace kez::testing
