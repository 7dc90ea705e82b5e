#include "platform/type_ahead.h"

#include <algorithm>

namespace platform {
namespace {

using Kind = TerminalInput::Kind;

bool IsKey(const TerminalInput& input) { return input.kind == Kind::kKey; }

}  // namespace

size_t& TypeAhead::CountOf(const TerminalInput& input) {
  switch (input.kind) {
    case Kind::kKey: return input.pasted ? pasted_ : typed_;
    case Kind::kMouse: return mouse_;
    default: return other_;
  }
}

bool TypeAhead::Push(const TerminalInput& input) {
  if (input.kind == Kind::kCtrlBreak) {
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), IsKey), waiting_.end());
    typed_ = pasted_ = 0;
    if (!waiting_.empty() && waiting_.back().kind == Kind::kCtrlBreak) return true;
  }
  if (!waiting_.empty()) {
    TerminalInput& last = waiting_.back();
    // Moves with the same buttons down are one move: a pointer swept across the screen
    // must not pile up behind keys that wait for room in the BIOS buffer.
    bool same_move = input.kind == Kind::kMouse && input.motion && last.kind == Kind::kMouse &&
                     last.motion && last.buttons == input.buttons;
    bool shift_again = input.kind == Kind::kShift && last.kind == Kind::kShift;
    if (same_move || shift_again) {
      last = input;
      return true;
    }
  }
  if (IsKey(input) && CountOf(input) >= (input.pasted ? kPastedKeys : kTypedKeys)) return false;
  if (input.kind == Kind::kMouse && mouse_ >= kMouseReports) {
    // The newest report stands for the ones dropped, so no button stays down that is up.
    for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it) {
      if (it->kind == Kind::kMouse) {
        *it = input;
        return true;
      }
    }
  }
  waiting_.push_back(input);
  ++CountOf(input);
  return true;
}

void TypeAhead::Pop() {
  --CountOf(waiting_.front());
  waiting_.pop_front();
}

void TypeAhead::Clear() {
  waiting_.clear();
  typed_ = pasted_ = mouse_ = other_ = 0;
}

}  // namespace platform
