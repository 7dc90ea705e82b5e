// The text of a line editor and its editing, apart from any screen: the line editor feeds it
// the events it takes and draws what it shows, and the tests feed it events alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "viewer/screen/events.h"

namespace kez {

class EditBuffer {
 public:
  // A field of width cells over a text of at most capacity characters (at least width). A
  // text longer than the field shows its end, with the insertion point behind it.
  EditBuffer(std::string_view text, size_t width, size_t capacity);

  // Takes a character (inserted; the first one replaces the whole text), a click into the
  // field (kEventPaint: the cell clicked) or an editing key (Left, Right, Home, End,
  // Backspace, Del, Ctrl+Left, Ctrl+Right). Returns false for any other event, which
  // changes nothing but ends the first key's right to replace the text.
  bool Take(const Event& event);

  const std::string& text() const { return text_; }
  size_t position() const { return position_; }
  // What the field shows, and the column of the insertion point in it.
  std::string_view Shown() const;
  size_t CursorColumn() const { return position_ - offset_; }

 private:
  void Key(uint16_t key);
  // Scrolls a text longer than the field so that the insertion point stays in view.
  void Follow();

  std::string text_;
  size_t width_;
  size_t capacity_;
  size_t position_ = 0;
  size_t offset_ = 0;  // the first character shown
  bool first_ = true;
};

}  // namespace kez
