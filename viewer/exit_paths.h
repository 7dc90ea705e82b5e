// How KEZVIEW ends: the normal end, the fatal error before the screen is taken over, and the
// abort chosen from a box. Every one of them gives the file list store's memory back.
#pragma once

#include <string_view>

#include "viewer/host_detection.h"

namespace kez {

inline constexpr std::string_view kBanner = "KEZ View 1.60  Archive viewer for KEZ archives";

enum ExitCode : int { kExitNormal = 0, kExitFatal = 1, kExitAbort = 2 };

// An empty line, the banner, "Running under ..." when a shell was found, and the usage text.
void PrintUsage(const HostShell& shell);

// The banner line alone (--version).
void PrintVersion();

// An empty line, the banner, the message and a line feed on standard output.
void PrintAfterBanner(std::string_view message);

// Releases the store and returns the normal exit code.
int NormalEnd();
// Releases the store, prints an empty line, the banner, the message and a line feed, and
// ends with exit code 1.
[[noreturn]] void StartupFatalEnd(std::string_view message);
// The terminal cannot show the screen: releases the store, writes the message and a line
// feed on standard error and ends with exit code 1.
[[noreturn]] void UnusableTerminalEnd(std::string_view message);
// Releases the store, closes the archive and ends with exit code 2.
[[noreturn]] void AbortEnd();
// Releases the store and ends with the given code (the default viewer's own).
[[noreturn]] void EndWith(int code);

}  // namespace kez
