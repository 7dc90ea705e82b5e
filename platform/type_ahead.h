// What the terminal sent that the BIOS buffer and the mouse driver have not taken yet.
//
// A DOS keyboard holds a few keys in its buffer and drops (with a beep) what comes while
// the buffer is full; the host's terminal can send megabytes at once. So the keys that wait
// here are bounded: a type-ahead of some dozens of keys beyond the BIOS buffer, the rest
// dropped as they come. A bracketed paste is text the user means whole, so its characters
// have a bound of their own, a long path's worth. Mouse moves with the same buttons merge
// into one, shift changes in a row into the last; Ctrl-Break throws away the keys before
// it, as the BIOS empties its buffer on it.
#pragma once

#include <cstddef>
#include <deque>

#include "platform/terminal_input.h"

namespace platform {

class TypeAhead {
 public:
  static constexpr size_t kTypedKeys = 32;
  static constexpr size_t kPastedKeys = 4096;
  static constexpr size_t kMouseReports = 64;

  // False when the input was dropped.
  bool Push(const TerminalInput& input);
  bool Empty() const { return waiting_.empty(); }
  const TerminalInput& Front() const { return waiting_.front(); }
  void Pop();
  void Clear();

  size_t Typed() const { return typed_; }
  size_t Pasted() const { return pasted_; }

 private:
  size_t& CountOf(const TerminalInput& input);

  std::deque<TerminalInput> waiting_;
  size_t typed_ = 0;   // keys, a mouse wheel's too
  size_t pasted_ = 0;
  size_t mouse_ = 0;
  size_t other_ = 0;   // Ctrl-Breaks, shift changes
};

}  // namespace platform
