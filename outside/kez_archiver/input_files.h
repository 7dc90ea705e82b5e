// The files (and with /r the directories) that an add command takes in, and the names under
// which they are stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outside/kez_archiver/command_line.h"

namespace kez::archiver {

struct InputFile {
  std::string path;         // DOS path to open
  std::string stored_name;  // name in the archive, "\" between components
  bool directory = false;   // a directory entry (type 3)
  uint32_t date_time = 0;   // DOS packed form
  uint16_t attributes = 0;
  uint32_t size = 0;
  uint64_t full_size = 0;   // the host file's size, also beyond 4 GiB
};

// Expands the file arguments: a name or a wildcard pattern (FindFirst); with /r a directory
// argument is taken with everything below it (stored as the directory's own name and the
// paths below), and a pattern matches in its directory and every directory below it (stored
// relative to the pattern's directory). Without /r names are stored without their path.
// Returns false and sets *error when an argument matches nothing (the archive itself, which
// is never taken in, counts as a match). Files that are left out although they match
// (names without a form in the code page, which could not be stored) are named in
// *left_out, one message each, in the console's form.
bool GatherInputs(const Options& options, std::vector<InputFile>* inputs,
                  std::vector<std::string>* left_out, std::string* error);

// Keeps the last of the inputs that share a stored name (compared as SameName does), as a
// later one would replace the member an earlier one made; the order stays otherwise.
void DropReplacedInputs(std::vector<InputFile>* inputs);

// The key under which names that SameName holds equal are equal: upper case, "\" for "/".
std::string NameKey(const std::string& name);

// The name part of a DOS path: behind the last "\", "/" or ":".
std::string NamePart(const std::string& path);

}  // namespace kez::archiver
