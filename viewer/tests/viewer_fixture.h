// A viewer on the test console: an archive written into a scratch drive C:, the start-up
// reading run with the screen taken over, and events pumped until the script is used up.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archive/archive_input.h"
#include "archive/archive_reader.h"
#include "archive/archive_state.h"
#include "archive/file_store.h"
#include "platform/bios_keys.h"
#include "platform/machine.h"
#include "platform/test_console.h"
#include "tests/support/archive_builder.h"
#include "tests/support/archive_machine_test.h"
#include "tests/support/scratch_dir.h"
#include "viewer/main_loop.h"
#include "viewer/screen/events.h"
#include "viewer/screen/screen.h"
#include "viewer/start_options.h"
#include "viewer/ui/dialogs.h"
#include "viewer/ui/panel.h"

namespace kez::testing {

namespace key = bios::key;

class ViewerFixture : public testing::ArchiveMachineTest {
 protected:
  void SetUp() override { Machine(platform::TestMachine{}); }
  void TearDown() override {
    ScreenClose();
    ArchiveMachineTest::TearDown();
  }

  // A fresh machine, without a mouse unless the test asks for one (the driver's pointer
  // sits on the screen and changes the colours of its cell).
  void Machine(platform::TestMachine machine, bool mouse = false) {
    machine.mouse = mouse;
    Start(machine);
  }

  void Start(platform::TestMachine machine) override {
    ArchiveMachineTest::Start(machine);
    g_start_options = StartOptions{};
    g_screen = ScreenState{};
    g_dialog = DialogState{};
    g_panel = PanelState{};
    FlushEvents();
  }

  // Opens the archive as the viewer does at start-up.
  void Open(const ArchiveImage& image, const std::string& name = "A.KEZ") {
    g_start_options.archive_name = Put(image, name);
    StartupReading();
  }

  // Takes and dispatches events until the script is used up and the queue is empty; true
  // when the loop was left (F10, Esc).
  bool Pump() {
    Event event;
    for (int guard = 0; guard < 100000; ++guard) {
      if (platform::test::ScriptEmpty() && g_event_queue.read == g_event_queue.write) return false;
      if (PollEvent(&event) && !DispatchEvent(event)) return true;
    }
    ADD_FAILURE() << "the events never ran out";
    return false;
  }

  // The next time the viewer waits with the script used up: looks at the screen and
  // scripts the answer.
  void WhenWaiting(std::function<void()> look_and_answer) {
    platform::test::SetIdleHook([look_and_answer] {
      platform::test::SetIdleHook(nullptr);
      look_and_answer();
    });
  }

  static void Press(uint16_t k) { platform::test::PressKey(k); }
  static void Type(const std::string& text) { platform::test::TypeText(text); }
  static std::string Row(int row) { return platform::test::ScreenRow(row); }
  static uint8_t AttrAt(int column, int row) {
    return platform::test::ScreenAttribute(column, row);
  }
  // The row from a column on, for a given width.
  static std::string Cells(int column, int row, int width) {
    return Row(row).substr(size_t(column), size_t(width));
  }
};

// An archive of n stored members named F0000.TXT, F0001.TXT, ... with growing contents.
inline ArchiveImage NumberedArchive(int n, const char* stem = "F") {
  ArchiveBuilder builder;
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%04d.TXT", stem, i);
    builder.Stored(name, std::string(size_t(i % 7 + 1), 'x'))
        .Date(PackDosDateTime(2001, 2, 3, 4, 5, 6));
  }
  return builder.Build();
}

}  // namespace kez::testing
