/*
 * Applies one event at a time to a text with an insertion position and a scroll offset. Take hands
 * editing keys to Key, bounds the position to the text and lets Follow move the offset; Shown and
 * CursorColumn then read that state for drawing. The position may equal the text's length, which
 * means behind the last character.
 */
#include "viewer/ui/edit_buffer.h"

#include <algorithm>

namespace kez {

namespace {

bool IsWordSeparator(char c) {
  constexpr std::string_view kSeparators = " _.,<>\\|:";
  return kSeparators.find(c) != std::string_view::npos;
}

}  // namespace

EditBuffer::EditBuffer(std::string_view text, size_t width, size_t capacity)
    : text_(text.substr(0, capacity)), width_(width), capacity_(std::max(capacity, width)) {
  position_ = text_.size() > width_ ? text_.size() : 0;
  Follow();
}

bool EditBuffer::Take(const Event& event) {
  if (first_ && event.type == kEventCharacter) {
    text_.clear();
    position_ = 0;
    offset_ = 0;
  }
  first_ = false;
  if (event.type == kEventCharacter) {
    text_.insert(position_, 1, char(event.value));
    // A full text still takes a character in its middle and loses its last one: at capacity 3, x
    // typed at position 1 of abc gives axb.
    if (text_.size() > capacity_) text_.resize(capacity_);
    position_ = std::min(position_ + 1, capacity_);
  } else if (event.type == kEventPaint) {
    position_ = std::min(offset_ + event.value, text_.size());
  } else if (event.type == kEventKey) {
    Key(event.value);
  } else {
    return false;
  }
  position_ = std::min(position_, text_.size());
  Follow();
  return true;
}

void EditBuffer::Key(uint16_t key) {
  size_t& p = position_;
  switch (key) {
    case kKeyLeft: if (p > 0) --p; break;
    case kKeyRight: if (p < text_.size()) ++p; break;
    case kKeyHome: p = 0; break;
    case kKeyEnd: p = text_.size(); break;
    case kKeyBackspace:
      if (p > 0) text_.erase(--p, 1);
      break;
    case kKeyDel:
      if (p < text_.size()) text_.erase(p, 1);
      break;
    case kKeyCtrlLeft:
      while (p > 0 && IsWordSeparator(text_[p - 1])) --p;
      while (p > 0 && !IsWordSeparator(text_[p - 1])) --p;
      break;
    // Stops behind a word, not before the next: in "ab cd" from 0 to 2, then 5.
    case kKeyCtrlRight:
      while (p < text_.size() && IsWordSeparator(text_[p])) ++p;
      while (p < text_.size() && !IsWordSeparator(text_[p])) ++p;
      break;
    default: break;
  }
}

void EditBuffer::Follow() {
  if (capacity_ <= width_) return;
  if (position_ < offset_) offset_ = position_;
  // With width 10, position 10 gives offset 1, so the insertion point stands in column 9, the last
  // cell.
  if (position_ >= offset_ + width_) offset_ = position_ - width_ + 1;
}

std::string_view EditBuffer::Shown() const {
  return std::string_view(text_).substr(std::min(offset_, text_.size()), width_);
}

}  // namespace kez
