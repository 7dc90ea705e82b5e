// Reading the archive: the buffered input through which headers are read (one 2,048-byte
// window aligned to 2,048-byte file positions, so that a whole archive's headers take few
// seeks and member data is skipped by arithmetic alone), the direct reads that other parts
// of the viewer make outside the window, and the read-error prompt with which every archive
// read is retried.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive_state.h"
#include "archive/format.h"
#include "archive/user_dialogs.h"

namespace kez {

inline constexpr uint32_t kInputWindowSize = 2048;

struct InputWindow {
  uint8_t bytes[kInputWindowSize] = {};
  uint32_t start = 0;  // always a multiple of the window size
  uint32_t fill = 0;   // bytes valid from start on
};

extern InputWindow g_input_window;

// A read got fewer bytes than asked for. Before the screen is up this ends the program with
// "Can't read from archive"; afterwards the user chooses: " Quit" runs the abort path,
// "Retry" seeks the stream that failed back to position and returns so that the read is
// made again. The first form is for reads of the archive stream.
void ReadErrorPrompt(UserDialogs& dialogs, uint32_t position);
void ReadErrorPrompt(UserDialogs& dialogs, dos::Handle stream, uint32_t position);

// Buffered input at g_archive.read_position. Reposition empties the window and seeks the
// stream to the window start of the read position; every read advances the read position
// by the bytes taken and refills the window where needed.
void RepositionInput();
uint16_t InputWord(UserDialogs& dialogs);
uint32_t InputLong(UserDialogs& dialogs);
// Reads n bytes and runs the CRC-32 register over them.
void InputBlock(UserDialogs& dialogs, uint8_t* out, size_t n, uint32_t* crc);
// Skips n bytes (extended headers, member data); the next read refills at the new place.
void SkipInput(uint32_t n);

// The reads above that need the window refilled; the common case, all bytes already in the
// window, is decided inline below, since every header takes several of these reads.
uint16_t InputWordRefilling(UserDialogs& dialogs);
uint32_t InputLongRefilling(UserDialogs& dialogs);
void InputBlockRefilling(UserDialogs& dialogs, uint8_t* out, size_t n, uint32_t* crc);

// The next n bytes when they all lie in the window, else nullptr.
inline const uint8_t* InputWindowSpan(size_t n) {
  const InputWindow& w = g_input_window;
  // A read position before the window start wraps around to far beyond its end.
  const uint32_t at = g_archive.read_position - w.start;
  if (uint64_t(at) + n > w.fill) return nullptr;
  return w.bytes + at;
}

inline uint16_t InputWord(UserDialogs& dialogs) {
  const uint8_t* p = InputWindowSpan(2);
  if (!p) return InputWordRefilling(dialogs);
  g_archive.read_position += 2;
  return Get16(p);
}

inline uint32_t InputLong(UserDialogs& dialogs) {
  const uint8_t* p = InputWindowSpan(4);
  if (!p) return InputLongRefilling(dialogs);
  g_archive.read_position += 4;
  return Get32(p);
}

// Direct reads from the stream's own position, outside the window. The byte read (and so
// the word and the 32-bit read) first sets the read position from the stream; the block
// read advances it and, when crc is given, runs the CRC-32 register over the block.
uint8_t DirectByte(UserDialogs& dialogs);
uint16_t DirectWord(UserDialogs& dialogs);
uint32_t DirectLong(UserDialogs& dialogs);
void DirectBlock(UserDialogs& dialogs, uint8_t* out, size_t n, uint32_t* crc = nullptr);

// Seeks the archive stream to an absolute position.
void SeekArchive(uint32_t position);
// The archive stream's file position.
uint32_t ArchiveStreamPosition();

}  // namespace kez
