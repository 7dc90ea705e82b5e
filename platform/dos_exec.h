// 4B00h load and execute a program, and the search along PATH.
#pragma once

#include <cstdint>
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

// Where a program name without a path is looked for. DOS's command processor tries the
// current directory first; a program that only names another program "along PATH" must not,
// or whoever controls the directory the user works in chooses what runs.
enum class Search : uint8_t { kCurrentDirectoryThenPath, kPathOnly };

// Looks a program name up: as given when it holds a path, else (for kCurrentDirectoryThenPath)
// in the current directory and then along PATH. Returns the DOS path or empty. Searching
// along PATH only also passes over every program that is not trustworthy (below).
std::string SearchPath(std::string_view program_name, Search search);

// True for a regular file that nobody but its owner can change: owned by the user or by
// the system (root), writable by neither others nor a group with anyone else in it (a
// group of the user's own, as many systems give every user, does not count), in a
// directory where nobody else can put another file in its place (the same rules, or a
// sticky bit that keeps others' hands off what the user owns). Programs and configuration
// files that fail this were perhaps planted and are never used.
bool IsTrustworthy(std::string_view dos_path);

}  // namespace dos
