#include "outside/command_processor/batch_run.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "outside/command_processor/batch_line.h"
#include "platform/dos_exec.h"
#include "platform/dos_files.h"
#include "platform/dos_stream.h"
#include "platform/paths.h"

namespace kez::command {
namespace {

void Say(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Complain(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

// A word that names a file on a drive ("D:\~KEZ~VIE.~$~\PIC.GIF") reaches the program as
// the host path of that file: a host program understands nothing else, and one of ours
// turns a host path back into the same DOS path. Arguments travel in the code page.
std::string ProgramArgument(const std::string& word) {
  const bool drive_path = word.size() >= 3 && word[1] == ':' && word[2] == '\\' &&
                          !paths::DriveRoot(word[0]).empty();
  if (!drive_path) return word;
  std::optional<std::string> host = paths::ToHost(word);
  if (!host) return word;
  std::optional<std::string> oem = paths::Utf8ToCodePage(*host);
  if (!oem) return word;
  // A directory named with its closing "\" keeps its closing "/".
  if (word.back() == '\\' && oem->back() != '/') *oem += '/';
  return *oem;
}

void Delete(const BatchLine& line, BatchState* state) {
  std::vector<std::string> names(line.words.begin() + 1, line.words.end());
  bool silent = false;
  if (!names.empty() && !line.quoted.back() && SameWord(names.back(), ">NUL")) {
    silent = true;
    names.pop_back();
  }
  if (names.empty()) {
    if (!silent) Complain("Required parameter missing");
    state->exit_code = 1;
    return;
  }
  // Each word is one file; a wildcard matches nothing, it is no pattern here.
  for (const std::string& name : names) {
    if (dos::DeleteFile(name) != dos::kOk) {
      if (!silent) Complain("File not found - " + name);
      state->exit_code = 1;
    }
  }
}

void Echo(std::string_view line, const BatchLine& words, BatchState* state) {
  if (words.words.size() == 2 && SameWord(words.words[1], "OFF")) {
    state->echo = false;
  } else if (words.words.size() == 2 && SameWord(words.words[1], "ON")) {
    state->echo = true;
  } else if (words.words.size() == 1) {
    Say(state->echo ? "ECHO is on" : "ECHO is off");
  } else {
    size_t at = line.find_first_not_of(" \t@");
    Say(line.substr(at + 4 + 1));
  }
}

void RunProgramLine(const BatchLine& line, BatchState* state) {
  const std::string& name = line.words[0];
  std::string program = dos::SearchPath(name, dos::Search::kPathOnly);
  if (program.empty()) {
    Complain("Bad command or file name - " + name);
    state->exit_code = 1;
    return;
  }
  std::vector<std::string> arguments = {name};
  for (size_t i = 1; i < line.words.size(); ++i)
    arguments.push_back(ProgramArgument(line.words[i]));
  int code = 0;
  if (dos::Execute(program, arguments, &code) != dos::kOk) {
    Complain("Cannot run " + program);
    state->exit_code = 1;
    return;
  }
  state->exit_code = code;
}

}  // namespace

void RunLine(std::string_view line, BatchState* state) {
  const BatchLine words = SplitBatchLine(line);
  if (words.words.empty()) return;
  if (state->echo && !words.quiet) Say(line);
  const std::string& command = words.words[0];
  if (!words.quoted[0] && SameWord(command, "ECHO")) {
    Echo(line, words, state);
  } else if (!words.quoted[0] && (SameWord(command, "DEL") || SameWord(command, "ERASE"))) {
    Delete(words, state);
  } else if (!words.quoted[0] && (SameWord(command, "REM") || command[0] == ':')) {
    // A remark or a label: nothing to do.
  } else {
    RunProgramLine(words, state);
  }
}

bool RunBatchFile(std::string_view path, BatchState* state) {
  // A batch file that someone else could have written or swapped is not run: its lines
  // would be theirs.
  if (!dos::IsTrustworthy(path)) return false;
  dos::Stream stream;
  if (dos::StreamOpen(&stream, path, dos::StreamMode::kReadBinary) != dos::kOk) return false;
  // The whole file is read first, as the viewer deletes it once the run is over; a line ends
  // at a line feed, a carriage return before it is dropped, Ctrl-Z ends the file.
  std::vector<std::string> lines(1);
  for (int c; (c = dos::StreamGetc(&stream)) >= 0 && c != 0x1A;) {
    if (c == '\n') {
      if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
      lines.emplace_back();
    } else {
      lines.back() += char(c);
    }
  }
  const bool read_whole = !dos::StreamError(stream);
  dos::StreamClose(&stream);
  if (!read_whole) return false;
  for (const std::string& line : lines) RunLine(line, state);
  return true;
}

}  // namespace kez::command
