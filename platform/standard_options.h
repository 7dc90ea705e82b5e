// The two questions every program answers the way the host's programs do: "--help" (also
// "-h", "/?" and "-?") shows the usage on standard output, "--version" the program's name
// and version; both end with exit code 0. Header only, so that the self-extracting modules
// take it without the rest of the layer.
#pragma once

#include <cstdio>
#include <cstring>

namespace platform {

enum class StandardOption { kNone, kHelp, kVersion };

inline StandardOption StandardOptionOf(const char* word) {
  if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 ||
      std::strcmp(word, "/?") == 0 || std::strcmp(word, "-?") == 0)
    return StandardOption::kHelp;
  if (std::strcmp(word, "--version") == 0) return StandardOption::kVersion;
  return StandardOption::kNone;
}

// The first of the two among the arguments behind the program name, or kNone.
inline StandardOption FindStandardOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    StandardOption o = StandardOptionOf(argv[i]);
    if (o != StandardOption::kNone) return o;
  }
  return StandardOption::kNone;
}

// Answers either of the two when it is among the arguments: prints the usage or the version
// line on standard output and returns true (the program then ends with exit code 0).
inline bool AnswerStandardOption(int argc, char** argv, const char* usage, const char* version) {
  switch (FindStandardOption(argc, argv)) {
    case StandardOption::kHelp: std::fputs(usage, stdout); return true;
    case StandardOption::kVersion: std::fputs(version, stdout); return true;
    case StandardOption::kNone: return false;
  }
  return false;
}

}  // namespace platform
