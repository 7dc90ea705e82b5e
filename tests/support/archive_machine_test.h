// The base of fixtures that read archives on the test machine: drive C is a scratch
// directory, and the archive state, its input window and the file store start afresh for
// every test and are given back after it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "archive/archive_input.h"
#include "archive/archive_reader.h"
#include "archive/archive_state.h"
#include "archive/file_store.h"
#include "platform/machine.h"
#include "tests/support/archive_builder.h"
#include "tests/support/scratch_dir.h"

namespace kez::testing {

class ArchiveMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(platform::TestMachine{}); }
  void TearDown() override {
    CloseArchive();
    FileStoreReleaseAll();
  }

  // Starts the machine afresh; a fixture with more state of its own resets it after this.
  virtual void Start(platform::TestMachine machine) {
    machine.drives = {{'C', dir_.path()}};
    machine.current_drive = 'C';
    platform::InitTest(machine);
    FileStoreInitialise();
    g_archive = ArchiveState{};
    g_input_window = InputWindow{};
  }

  // Writes the archive as C:\name; returns that name.
  std::string Put(const ArchiveImage& image, const std::string& name = "A.KEZ") {
    dir_.Write(name, image.span());
    return "C:\\" + name;
  }

  ScratchDir dir_;
};

}  // namespace kez::testing
