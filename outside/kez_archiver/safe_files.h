// Output files that never appear half-written under their final names: everything is
// written into a temporary file beside the final one, created exclusively, and renamed into
// place once it is complete.
#pragma once

#include <string>

#include "platform/dos_files.h"

namespace kez::archiver {

// Creates a new temporary file in the directory of final_path ("~KEZnnnn.TMP"), never
// through an existing name. Returns false when none can be created.
bool CreateTempBeside(const std::string& final_path, std::string* temp_path, dos::Handle* handle);

// Puts the closed temporary file in place of final_path in one step, replacing an existing
// file, so that a failure leaves the old file as it was. Returns false (the temporary file
// still exists) on failure.
bool ReplaceWithTemp(const std::string& temp_path, const std::string& final_path);

// True when something (file or directory) exists under the DOS path.
bool PathExists(const std::string& path);

// The directory part of a DOS path, up to and including its last "\", "/" or ":".
std::string DirectoryPart(const std::string& path);

}  // namespace kez::archiver
