// How the service groups of the layer are started and how they reach each other's state.
// Only the layer's own files include this; the programs use the public headers.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/machine.h"
#include "platform/test_files.h"

namespace platform::internal {

// The settings the layer runs with. The host back end fills the same record from the host
// environment, so every service group reads its settings from one place.
struct Settings {
  bool test = false;
  TestMachine machine;                 // drives already complete (defaults applied)
  std::vector<std::string> arguments;  // the command line as the program sees it
  std::vector<bool> argument_has_no_form;  // per argument: characters the page cannot hold
};

// The settings in force. When neither InitHost nor InitTest has run yet, the host back end
// is started without arguments first, so a service never runs on empty state.
const Settings& Current();

// Start (or start afresh) one service group; machine.cpp calls them in this order.
void StartPaths(const Settings& settings);
void StartEnvironment(const Settings& settings);
void StartFiles(const Settings& settings);
void StartMemory(const Settings& settings);
void StartCpu(const Settings& settings);
// The console: video memory and the BIOS data area, keyboard, mouse, interrupt vectors and
// the back end's terminal or test console.
void StartConsole(const Settings& settings);

// Whether the test back end was told to fail this call (platform/test_files.h); counts the
// call. Always false on the host.
bool InjectedFailure(FileCall call);

// Drops the read-ahead block of every open file. Called when another program has run: it
// may have written files that we hold open.
void DropReadAheadBlocks();

// Puts a host file descriptor of a file that the layer has just made for one output
// (confined_paths.cpp) into the handle table. The caller keeps the descriptor: closing the
// handle leaves it open, and the caller closes it after the handle. kTooManyOpenFiles when
// no handle is free.
dos::Error LendHostFile(int fd, dos::Access access, dos::Handle* handle);
// Closes the handle if it is still the one lent fd (the caller may have closed it already,
// and its number may since belong to another file: that one is left alone).
void CloseLentHandle(dos::Handle handle, int fd);
// A packed DOS date and time (date << 16 | time, local time) as host time.
time_t UnpackDosDateTime(uint32_t date_time);

// The drive table as a KEZ_DRIVES value, so that a program started from here sees the same
// drives; drives of the host defaults that are not mapped are named with an empty directory.
std::string DriveTableSetting();
// Host directory of the current directory of the current drive.
std::string CurrentHostDirectory();
// Host directories of the current directory of every drive.
std::vector<std::string> CurrentHostDirectories();

}  // namespace platform::internal
