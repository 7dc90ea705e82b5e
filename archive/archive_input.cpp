/*
 * Reads the archive through one shared 2,048-byte window or straight from the stream, and lets the
 * user retry a read that yields too little. The buffered reads work from g_archive.read_position
 * and refill the window when that position lies outside it, so skipping costs no file access. The
 * direct reads start where the stream stands and move it without touching the window. Call
 * RepositionInput before going back to buffered input, because Refill leaves out the seek when the
 * old window ended where the new one starts.
 */
#include "archive/archive_input.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_state.h"
#include "codec/crc32.h"
#include "archive/format.h"

namespace kez {

InputWindow g_input_window;

namespace {

// What arrived of n bytes (a file read stops short only at the end or on an error).
size_t ReadUpTo(uint8_t* out, size_t n) {
  size_t got = 0;
  dos::ReadFile(g_archive.stream, out, n, &got);
  return got;
}

// The first test keeps the subtraction from wrapping; with fill 0 no position is inside.
bool InWindow(uint32_t position) {
  const InputWindow& w = g_input_window;
  return position >= w.start && position - w.start < w.fill;
}

// Brings the window to the read position so that at least one byte from there on is in it.
// A window that ends before the read position (end of file) is read again after "Retry".
void Refill(UserDialogs& dialogs) {
  InputWindow& w = g_input_window;
  // The mask rounds down to a window boundary, which needs a power-of-two size: position 5000
  // gives start 4096.
  const uint32_t start = g_archive.read_position & ~(kInputWindowSize - 1);
  // After a full window the stream already stands at the next one, so reading straight on needs no
  // seek.
  bool positioned = w.start + w.fill == start;
  for (;;) {
    if (!positioned) SeekArchive(start);
    w.start = start;
    w.fill = uint32_t(ReadUpTo(w.bytes, kInputWindowSize));
    if (InWindow(g_archive.read_position)) return;
    ReadErrorPrompt(dialogs, start);
    // The prompt has already moved the stream back to start.
    positioned = true;
  }
}

uint8_t InputByte(UserDialogs& dialogs) {
  if (!InWindow(g_archive.read_position)) Refill(dialogs);
  return g_input_window.bytes[g_archive.read_position++ - g_input_window.start];
}

}  // namespace

void SeekArchive(uint32_t position) {
  uint32_t at = 0;
  dos::SeekFile(g_archive.stream, position, dos::SeekFrom::kStart, &at);
}

uint32_t ArchiveStreamPosition() {
  uint32_t at = 0;
  dos::SeekFile(g_archive.stream, 0, dos::SeekFrom::kCurrent, &at);
  return at;
}

void ReadErrorPrompt(UserDialogs& dialogs, uint32_t position) {
  ReadErrorPrompt(dialogs, g_archive.stream, position);
}

void ReadErrorPrompt(UserDialogs& dialogs, dos::Handle stream, uint32_t position) {
  if (!g_archive.dialogs_active) dialogs.StartupFatal("Can't read from archive");
  const int choice = dialogs.MessageBox(
      5, "Error", {"Cannot read from the archive, Retry or Quit?"}, {"Retry", " Quit"}, 2, 1);
  // Any result but Retry aborts.
  if (choice != 1) dialogs.Abort();
  uint32_t at = 0;
  dos::SeekFile(stream, position, dos::SeekFrom::kStart, &at);
}

void RepositionInput() {
  g_input_window.fill = 0;
  g_input_window.start = g_archive.read_position & ~(kInputWindowSize - 1);
  SeekArchive(g_input_window.start);
}

uint16_t InputWordRefilling(UserDialogs& dialogs) {
  // The low byte is read in its own statement because C++ leaves the order of the two operands of
  // | open.
  const uint8_t low = InputByte(dialogs);
  return uint16_t(low | InputByte(dialogs) << 8);
}

uint32_t InputLongRefilling(UserDialogs& dialogs) {
  const uint32_t low = InputWord(dialogs);
  return low | uint32_t(InputWord(dialogs)) << 16;
}

void InputBlock(UserDialogs& dialogs, uint8_t* out, size_t n, uint32_t* crc) {
  if (const uint8_t* p = InputWindowSpan(n)) {
    std::memcpy(out, p, n);
    if (crc) *crc = Crc32Update(*crc, p, n);
    g_archive.read_position += uint32_t(n);
    return;
  }
  InputBlockRefilling(dialogs, out, n, crc);
}

void InputBlockRefilling(UserDialogs& dialogs, uint8_t* out, size_t n, uint32_t* crc) {
  while (n > 0) {
    if (!InWindow(g_archive.read_position)) Refill(dialogs);
    const uint32_t at = g_archive.read_position - g_input_window.start;
    // A block may span windows: 100 bytes from position 2000 are taken as 48 and then 52.
    const size_t take = std::min<size_t>(n, g_input_window.fill - at);
    std::copy_n(g_input_window.bytes + at, take, out);
    if (crc) *crc = Crc32Update(*crc, out, take);
    g_archive.read_position += uint32_t(take);
    out += take;
    n -= take;
  }
}

void SkipInput(uint32_t n) {
  // A position past 4 GB cannot be read; it stays at the end so the next read fails there.
  const uint32_t rp = g_archive.read_position;
  g_archive.read_position = n > UINT32_MAX - rp ? UINT32_MAX : rp + n;
}

uint8_t DirectByte(UserDialogs& dialogs) {
  // Taken before the read, so that a retry returns to the same byte.
  const uint32_t position = ArchiveStreamPosition();
  g_archive.read_position = position;
  uint8_t byte = 0;
  while (ReadUpTo(&byte, 1) != 1) ReadErrorPrompt(dialogs, position);
  ++g_archive.read_position;
  return byte;
}

uint16_t DirectWord(UserDialogs& dialogs) {
  const uint8_t low = DirectByte(dialogs);
  return uint16_t(low | DirectByte(dialogs) << 8);
}

uint32_t DirectLong(UserDialogs& dialogs) {
  const uint32_t low = DirectWord(dialogs);
  return low | uint32_t(DirectWord(dialogs)) << 16;
}

void DirectBlock(UserDialogs& dialogs, uint8_t* out, size_t n, uint32_t* crc) {
  const uint32_t position = ArchiveStreamPosition();
  while (ReadUpTo(out, n) != n) ReadErrorPrompt(dialogs, position);
  // Advanced, not set from the stream: the caller must have the read position in step beforehand.
  // The CRC runs only over the complete block, so bytes read again after a retry count once.
  g_archive.read_position += uint32_t(n);
  if (crc) *crc = Crc32Update(*crc, out, n);
}

}  // namespace kez
