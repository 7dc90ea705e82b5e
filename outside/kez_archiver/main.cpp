// KEZ.EXE, the archiver: packs files into KEZ archives with methods 0 to 4 and lists, tests
// and extracts them.
#include <cstdint>
#include <cstdio>
#include <new>

#include "outside/kez_archiver/command_line.h"
#include "outside/kez_archiver/commands.h"
#include "outside/kez_archiver/console_dialogs.h"
#include "platform/machine.h"
#include "platform/standard_options.h"

namespace {

// What the commands printed must have reached standard output whole: a list written into a
// file on a full disk, or a pipe that broke, would otherwise end as if all were done.
int OutputWritten(int code) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
  if (code == kez::archiver::kExitDone)
    kez::archiver::Complain("can't write to the standard output, disk is full?");
  return kez::archiver::kExitError;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kez::archiver;
  platform::InitHost(argc, argv);
  if (platform::AnswerStandardOption(argc, argv, UsageText(), "KEZ archiver 1.1\n"))
    return kExitDone;
  const std::vector<std::string>& all = platform::Arguments();
  // A word with characters the code page cannot hold would reach the commands with "?" in
  // their place, and "?" matches any character: it is named and refused instead.
  for (int i = 1; i < argc; ++i) {
    if (!platform::ArgumentHasNoForm(size_t(i))) continue;
    std::string shown = argv[i];
    for (char& c : shown)
      if (uint8_t(c) < 0x20 || c == 0x7F) c = '?';
    ComplainShown(shown + ": the name has characters that the code page (KEZ_CODEPAGE) "
                          "cannot hold; no such name can be stored or found");
    return kExitError;
  }
  std::vector<std::string> args(all.begin() + (all.empty() ? 0 : 1), all.end());
  std::string error;
  std::optional<Options> options = ParseCommandLine(args, &error);
  if (!options) {
    std::fputs(UsageText(), stdout);
    if (error.empty()) return kExitDone;
    Complain(error);
    return kExitUsage;
  }
  ConsoleDialogs dialogs;
  // Memory runs out first where a chunk of input is packed (and the add command catches
  // that itself); anywhere else it still ends the run with its message and without the
  // half-made files, never with an uncaught exception.
  try {
    switch (options->command) {
      case Command::kAdd:
        return OutputWritten(AddCommand(*options, dialogs));
      case Command::kList:
        return OutputWritten(ListCommand(*options, dialogs));
      case Command::kDelete:
        return OutputWritten(DeleteCommand(*options, dialogs));
      case Command::kTest:
      case Command::kExtract:
      case Command::kExtractFlat:
      case Command::kPrint:
        return OutputWritten(TestOrExtractCommand(*options, dialogs));
    }
  } catch (const std::bad_alloc&) {
    Complain("not enough memory");
    dialogs.Abort();
  }
  return kExitError;
}
