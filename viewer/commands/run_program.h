// Running another program from inside the viewer (a viewer program, the command processor
// with a batch file, the manual's viewer): the screen is given back to the user's terminal
// in its normal state, nearly all of the viewer's memory is lent to the program by moving it
// out to expanded or extended memory, and afterwards the memory is taken back, the screen
// taken over again and drawn anew.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/reader_panel.h"
#include "platform/dos_errors.h"

namespace kez {

// Exit code when the memory lent to a program cannot be taken back.
inline constexpr int kExitMemoryLost = 255;
// What stays of the viewer in its own memory block while the program runs: its program
// segment prefix and the code that moves the rest out and back (about 2.4 KB).
inline constexpr uint16_t kResidentParagraphs = 0x96;

// Where the memory above the resident part waited during the last run.
enum class LentTo : uint8_t { kNothing, kExpandedMemory, kExtendedMemory };

// How a program is started and waited for: the layer's load and execute. A test puts a
// program of its own here that does to memory what a badly behaved program would.
using ProgramStarter = dos::Error (*)(std::string_view program,
                                      const std::vector<std::string>& arguments, int* exit_code);

struct RunProgramState {
  ProgramStarter start = nullptr;  // nullptr: dos::Execute
  LentTo last_lent = LentTo::kNothing;
};

extern RunProgramState g_run_program;

// Runs the program with the argument (handed over as one argument, blanks and all; none
// when it is empty) and waits for it; its exit code is not looked at. SIGINT is ignored
// while it runs, as a shell does. When the viewer owns the screen, it is given back first
// and taken again afterwards (after waiting, with the layer's notice up, until a terminal
// that became smaller than 80 x 25 meanwhile is large enough again), and the panel is
// redrawn. Returns false when the program could not be started. When the lent memory
// cannot be taken back the program ends with a message and exit code 255.
bool RunProgram(std::string_view program, std::string_view argument, ReaderPanel& panel);

}  // namespace kez
