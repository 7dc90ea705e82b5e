// The common road of melt, view and test from one member of the open archive to its decoded
// bytes: the member's header fields loaded into the current-header variables, its full
// stored name read back, the checks that it can be decoded (with the password prompt of a
// garbled member), the decode with the operation's progress box, the CRC judgement, the
// continuation of a member on the next volumes, and the walk over the selection that melt
// and test share.
//
// How the main loop uses it: the password lives here (ForgetPassword for Alt+P and for
// every archive read, which the viewer's ReaderPanel::ReadingStarts calls); the commands
// (MeltCommand, TestCommand) take a CommandPanel, which the file panel implements.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "archive/decoding.h"
#include "archive/file_store.h"
#include "archive/reader_panel.h"
#include "archive/user_dialogs.h"

namespace kez {

// The result of one member's operation.
enum MemberResult : uint8_t {
  kMemberDone = 0,     // the member leaves the selection
  kMemberSkipped = 1,  // it stays selected; the batch goes on
  kMemberStop = 2,     // the batch ends at once
};

enum class CheckOutcome : uint8_t {
  kProceed,
  kSkip,
  kStop,
  kNoData,       // a directory entry, or an original size of 0: nothing to decode
  kVolumeLabel,  // file type 4
};

// What the operations need of the file panel beyond what the reader needs of it.
class CommandPanel : public ReaderPanel {
 public:
  // Store index of the member under the cursor.
  virtual uint16_t CursorIndex() const = 0;
  // A member that the batch finished left the selection: the selection count loses one
  // and the selected bytes its original size.
  virtual void Unselected(uint32_t original_size) = 0;
  // Rewrites the selection summary ("%10ld B in %5i files").
  virtual void DrawSelectionTotals() = 0;
  // A batch over the selection begins or ends: its drawing may be paced to the screen's
  // frames.
  virtual void BatchBegins() {}
  virtual void BatchEnds() {}
};

inline constexpr size_t kMaxPasswordLength = 20;

// The driver's state, one instance for the whole run.
struct ExtractionDriver {
  // Empty while no password has been given; what was typed before Esc stays.
  std::string password;
  // The name an operation shows in its boxes; the proposed name of the next volume.
  std::string name_buffer;
  // The password with the current member's modifier added to every byte.
  uint8_t key[kMaxKeyLength] = {};
  uint8_t key_length = 0;
};

extern ExtractionDriver g_extraction;

// Forgets the password (Alt+P, and whenever an archive is read).
void ForgetPassword();

// Copies the member's fields into g_current_header and returns the record itself, copied
// (a store address does not stay valid across later store accesses).
FileEntry LoadMember(uint16_t index);

// The member's full stored name, read back from the archive, every "/" turned into "\".
// The name is kept whole, however long; it ends at its NUL.
std::string ReadFullName(UserDialogs& dialogs, const FileEntry& member);

// The file-name part of a stored name: what follows its last "\" or ":".
std::string_view FileNamePart(std::string_view stored_name);

// Checks version, continuation, method and type, and asks for the password of a garbled
// member (building its key). Refusals are boxes whose answer is the outcome.
CheckOutcome CheckMember(UserDialogs& dialogs, ReaderPanel& panel, const FileEntry& member);

// Decodes the loaded member into context (whose output, output path and progress lines the
// operation has set): seeks the archive to the member's data, presets the CRC-32 register,
// sets the garbled flag and key, runs the method's decoder with the mode's progress box and
// redraws the panel afterwards. Skipped means a write failed and the user chose " Skip"
// (the output is then already closed and deleted).
MemberResult DecodeMember(UserDialogs& dialogs, ReaderPanel& panel, const FileEntry& member,
                          ExtractMode mode, DecodingContext& context);

// After DecodeMember returned done: whether the CRC-32 matches the loaded member's and as
// many bytes as its original size came out.
bool CrcPassed(const DecodingContext& context);

// The "CRC Error" box naming a path or name; skipped or stop.
MemberResult CrcErrorBox(UserDialogs& dialogs, std::string_view name);

// What the volume continuation does with the operation's output.
struct ContinuedOutput {
  // Decodes every part into the same output stream.
  DecodingContext* context = nullptr;
  // Closes and deletes the output (melt, view); nothing for test.
  std::function<void()> discard;
  // The name that the "CRC Error" box of a continued part shows.
  std::function<std::string()> crc_error_name;
};

// Entered after a member part whose flags have 0x04 was decoded and judged: asks, reads the
// next volume into the store, finds the continued part there and decodes it into the same
// output, for as many volumes as the member spans. Every part's CRC is judged, and so is its
// stored start position against the bytes decoded before it (a swapped or copied volume
// would otherwise join foreign data). Returns done when the last part has passed (the
// operation then finishes its output and ends the batch with stop: the store holds another
// volume now); skipped or stop when the output was discarded.
MemberResult VolumeContinuation(UserDialogs& dialogs, ReaderPanel& panel, ExtractMode mode,
                                const FileEntry& first_part, ContinuedOutput& output);

// Copies every member's Selected byte into its Working mark.
void BeginSelection();
// Copies every member's Working mark back into its Selected byte, redraws the panel and
// rewrites the selection summary.
void EndSelection(CommandPanel& panel);

// Runs operation over the marked members in store order, or on the member under the cursor
// when none is marked. The member that continues on the next volume is processed last,
// since its continuation replaces the store's contents. A member done loses its mark and
// leaves the selection totals.
void SelectionBatch(CommandPanel& panel, const std::function<MemberResult(uint16_t)>& operation);

}  // namespace kez
