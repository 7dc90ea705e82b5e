/*
 * Plays the user for code that talks through UserDialogs: boxes are recorded in order, and those
 * that need a choice take it from queues the test fills beforehand. A missing answer throws
 * instead of waiting, and the calls that would end the program throw too, so control returns to
 * the test. Message boxes and the write-error box share one answer queue.
 */
#include "tests/support/recording_dialogs.h"

namespace kez::testing {

namespace {

// Copies the lines, so that a record stays valid after the caller's own are gone.
std::vector<std::string> Texts(TextLines list) {
  return std::vector<std::string>(list.begin(), list.end());
}

BoxCall Box(const char* kind, int row, std::string_view title, std::vector<std::string> lines,
            std::vector<std::string> buttons = {}, int esc_button = 0, int focus = 0) {
  BoxCall call;
  call.kind = kind;
  call.row = row;
  call.title = std::string(title);
  call.lines = std::move(lines);
  call.buttons = std::move(buttons);
  call.esc_button = esc_button;
  call.focus = focus;
  return call;
}

}  // namespace

int RecordingDialogs::MessageBox(int row, std::string_view title,
                                 TextLines lines,
                                 TextLines buttons, int esc_button,
                                 int focus) {
  const BoxCall call = Box("message", row, title, Texts(lines), Texts(buttons), esc_button, focus);
  // Recorded before anything can throw, so a test that catches UnscriptedBox still finds the box.
  // The hook runs before the queue is checked and may therefore add the answer itself.
  boxes.push_back(call);
  if (on_box) on_box(call);
  if (answers.empty())
    throw UnscriptedBox("no answer for box \"" + call.title + "\": " +
                        (call.lines.empty() ? std::string() : call.lines[0]));
  const int answer = answers.front();
  answers.pop_front();
  return answer;
}

int RecordingDialogs::LineEditor(int row, std::string_view title,
                                 TextLines lines, int width,
                                 std::string* buffer, bool) {
  BoxCall call = Box("editor", row, title, Texts(lines));
  // The proposed text is saved before the answer overwrites the buffer. The answer is cut to the
  // width: "abcd" with width 3 leaves "abc".
  call.text = *buffer;
  call.width = width;
  boxes.push_back(call);
  if (edits.empty()) throw UnscriptedBox("no answer for editor \"" + call.title + "\"");
  const EditorAnswer answer = edits.front();
  edits.pop_front();
  *buffer = answer.text.substr(0, size_t(width));
  return answer.key;
}

void RecordingDialogs::ProgressBox(int row, std::string_view title,
                                   TextLines lines, uint32_t,
                                   uint32_t) {
  boxes.push_back(Box("progress", row, title, Texts(lines)));
  progress_open = true;
}

void RecordingDialogs::ProgressUpdate(uint32_t, uint32_t) { ++progress_updates; }

void RecordingDialogs::ProgressClose() { progress_open = false; }

// Each call uses up one scripted entry, so the position of a true in the queue decides which check
// cancels.
bool RecordingDialogs::CancelRequested() {
  if (cancels.empty()) return false;
  const bool cancel = cancels.front();
  cancels.pop_front();
  return cancel;
}

// Draws from the same queue as CancelRequested.
int RecordingDialogs::CancelCheck(std::string_view, std::string_view) {
  return CancelRequested() ? 2 : 0;
}

// Needs no scripted answer, as it returns nothing.
void RecordingDialogs::OutOfMemoryBox() {
  boxes.push_back(Box("message", 5, "Error", {"Not enough memory for selected operation!"},
                      {"Cancel"}, 1, 1));
}

int RecordingDialogs::WriteErrorBox() {
  boxes.push_back(Box("message", 9, "Error", {"Can't write to the output file! Disk is full?"},
                      {" Skip", "Cancel"}, 2, 1));
  if (answers.empty()) throw UnscriptedBox("no answer for the write-error box");
  const int answer = answers.front();
  answers.pop_front();
  return answer;
}

void RecordingDialogs::FatalErrorBox() { throw AbortError(); }

void RecordingDialogs::StartupFatal(std::string_view message) { throw StartupFatalError(message); }

void RecordingDialogs::Abort() { throw AbortError(); }

// Includes the out-of-memory and write-error boxes, which are recorded as messages too. A box
// without lines gives an empty string, so positions still match the message boxes.
std::vector<std::string> RecordingDialogs::MessageFirstLines() const {
  std::vector<std::string> lines;
  for (const BoxCall& b : boxes)
    if (b.kind == "message") lines.push_back(b.lines.empty() ? std::string() : b.lines[0]);
  return lines;
}

}  // namespace kez::testing
