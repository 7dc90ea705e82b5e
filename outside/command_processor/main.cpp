// COMMAND.COM: "COMMAND /C file.BAT" runs a batch file, "COMMAND /C program arguments" one
// command line. It is the command processor of the viewer's batch files, no shell: it runs
// the forms those files hold and gives no other character any meaning.
#include <cstdio>
#include <string>
#include <vector>

#include "outside/command_processor/batch_line.h"
#include "outside/command_processor/batch_run.h"
#include "platform/machine.h"
#include "platform/standard_options.h"

namespace {

constexpr char kUsage[] = "Usage: COMMAND /C batchfile.BAT\n       COMMAND /C program arguments\n";

bool EndsWithBat(const std::string& word) {
  return word.size() > 4 && kez::command::SameWord(word.substr(word.size() - 4), ".BAT");
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitHost(argc, argv);
  if (platform::AnswerStandardOption(argc, argv, kUsage,
                                     "COMMAND 1.1 (stand-in of the KEZ tools)\n"))
    return 0;
  const std::vector<std::string>& all = platform::Arguments();
  // The command follows "/C", in the same word ("/CD:\X.BAT", as DOS passes a command tail)
  // or in the next ones.
  std::string command;
  bool found = false;
  for (size_t i = 1; i < all.size(); ++i) {
    const std::string& word = all[i];
    if (!found && word.size() >= 2 && word[0] == '/' && (word[1] == 'C' || word[1] == 'c')) {
      found = true;
      command = word.substr(2);
      continue;
    }
    if (found) command += (command.empty() ? "" : " ") + word;
  }
  if (!found) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  kez::command::BatchState state;
  const kez::command::BatchLine words = kez::command::SplitBatchLine(command);
  // A batch file's path may hold blanks when it came as one word.
  const bool batch = EndsWithBat(command) && (words.words.size() == 1 || all.size() == 2);
  if (batch) {
    state.echo = true;
    if (!kez::command::RunBatchFile(words.words.size() == 1 ? words.words[0] : command, &state)) {
      std::fputs("Batch file missing\n", stderr);
      return 1;
    }
    return state.exit_code;
  }
  state.echo = false;
  kez::command::RunLine(command, &state);
  return state.exit_code;
}
