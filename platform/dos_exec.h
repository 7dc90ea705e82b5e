// 4B00h load and execute a program, and the search along PATH.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_errors.h"

namespace dos {

// Runs the program at the DOS path with the given arguments (argument 0 is the program name
// the program sees) and waits. *exit_code receives its exit code. Fails with kFileNotFound
// when there is no such program.
Error Execute(std::string_view program_path, const std::vector<std::string>& arguments,
              int* exit_code);

// Looks a program name up as DOS's command processor would: as given when it holds a path
// or is found in the current directory, else along PATH. Returns the DOS path or empty.
std::string SearchPath(std::string_view program_name);

}  // namespace dos
