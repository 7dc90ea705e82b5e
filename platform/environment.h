// The DOS environment block and the program path behind it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// The environment strings "NAME=value" in order. PATH holds DOS paths separated by ";";
// TEMP falls back to the host's temporary directory.
const std::vector<std::string>& Environment();
// The value of one variable (name compared as DOS does: exactly, names are upper case).
std::optional<std::string> GetEnv(std::string_view name);
// The running program's own full DOS path, as DOS stores it behind the environment.
std::string ProgramPath();

}  // namespace dos
