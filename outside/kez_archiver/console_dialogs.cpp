/*
 * Answers the decoder's dialogs without input, as lines on stderr. The boxes build one line of
 * text, most of them with the member name that SetMember stored last, and pass it to Complain. The
 * fatal ones then leave through Exit, which undoes the registered half-made work and ends the
 * process.
 */
#include "outside/kez_archiver/console_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/console_text.h"
#include "platform/dos_files.h"

namespace kez::archiver {

void Complain(std::string_view message) { ComplainShown(console_text::Name(message)); }

void ComplainShown(std::string_view shown) {
  std::fprintf(stderr, "KEZ: %.*s\n", int(shown.size()), shown.data());
  std::fflush(stderr);
}

void ConsoleDialogs::AddCleanup(std::string dos_path) { cleanup_.push_back(std::move(dos_path)); }

void ConsoleDialogs::RemoveCleanup(const std::string& dos_path) {
  cleanup_.erase(std::remove(cleanup_.begin(), cleanup_.end(), dos_path), cleanup_.end());
}

int ConsoleDialogs::MessageBox(int, std::string_view title,
                               TextLines lines,
                               TextLines buttons, int esc_button,
                               int) {
  std::string text(title);
  if (!member_.empty()) text += " (" + member_ + ")";
  for (std::string_view line : lines) text += std::string(": ") + std::string(line);
  Complain(text);
  int count = int(buttons.size());
  // Answers count from 1, and the Esc number wraps round: with three buttons, 3 % 3 gives 0, which
  // becomes 3, while 4 gives 1. Without buttons the answer is 1, which also avoids a remainder by
  // zero.
  int answer = count == 0 ? 1 : esc_button % count;
  if (answer == 0) answer = count;
  // Nobody is there to retry a failed read: leave the way the " Quit" button would.
  const std::string_view chosen = count ? *(buttons.begin() + (answer - 1)) : std::string_view();
  if (chosen == " Quit") Abort();
  return answer;
}

void ConsoleDialogs::OutOfMemoryBox() { Complain(member_ + ": not enough memory"); }

int ConsoleDialogs::WriteErrorBox() {
  Complain(member_ + ": can't write to the output file, disk is full?");
  return 1;
}

void ConsoleDialogs::FatalErrorBox() {
  Complain(member_ + (garbled_ ? ": bad melting table: wrong password or damaged member"
                                : ": bad melting table, the member is damaged"));
  Exit(2);
}

void ConsoleDialogs::StartupFatal(std::string_view message) {
  Complain(message);
  Exit(2);
}

void ConsoleDialogs::Abort() { Exit(2); }

void ConsoleDialogs::Exit(int code) {
  // std::exit does not unwind the stack, so destructors of the callers' locals never run and the
  // undoing has to happen here.
  if (auto cleanup = std::move(abort_cleanup_)) cleanup();
  for (const std::string& path : cleanup_) dos::DeleteFile(path);
  cleanup_.clear();
  std::exit(code);
}

}  // namespace kez::archiver
