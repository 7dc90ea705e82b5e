// Buffered streams over DOS handles, as the C library of a DOS program offers them: binary
// reading, binary writing and text writing (every "\n" is stored as "\r\n").
//
//   dos::Stream out;
//   if (dos::StreamOpen(&out, "C:\\OUT\\A.TXT", dos::StreamMode::kWriteText) != dos::kOk) ...
//   if (dos::StreamWrite(&out, data, n) != n) ...   // disk full: the error flag is set
//   if (dos::StreamClose(&out) != dos::kOk) ...    // the last buffer may fail here too
//
// A Stream is a plain record; keep it where the stream's owner keeps its state. It must be
// closed (StreamClose) to give its handle back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos_errors.h"
#include "platform/dos_files.h"

namespace dos {

enum class StreamMode : uint8_t {
  kReadBinary,   // open an existing file for reading
  kWriteBinary,  // create or truncate, bytes stored as they are
  kWriteText,    // create or truncate, "\n" stored as "\r\n"
};

inline constexpr size_t kStreamBufferSize = 4096;

struct Stream {
  Handle handle = kNoHandle;
  StreamMode mode = StreamMode::kReadBinary;
  bool error = false;     // a read or write failed (disk full, short write); stays set
  bool at_end = false;    // a read reached the end of the file
  uint32_t position = 0;  // file position of buffer[0]
  size_t begin = 0;       // reading: next byte to hand out
  size_t end = 0;         // bytes valid (reading) or waiting to be written (writing)
  uint8_t buffer[kStreamBufferSize];
};

inline bool StreamIsOpen(const Stream& s) { return s.handle != kNoHandle; }

// Opens the DOS path (creating or truncating it for the write modes).
Error StreamOpen(Stream* s, std::string_view path, StreamMode mode);
// Puts a stream over a handle the caller opened (for example with CreateNewFile); the
// stream owns the handle from then on and closes it.
void StreamAttach(Stream* s, Handle handle, StreamMode mode);
// Writes what is buffered, closes the handle. The result is the first error of the
// stream's life (kWriteFault after a short write), or kOk.
Error StreamClose(Stream* s);

// Reads up to n bytes; fewer at the end of the file or on an error.
size_t StreamRead(Stream* s, void* data, size_t n);
// Next byte, or -1 at the end of the file or on an error.
int StreamGetc(Stream* s);
// Writes n bytes (in text mode each "\n" becomes "\r\n"); returns how many of the caller's
// bytes were taken. Fewer than n means the disk is full; the error flag is then set.
size_t StreamWrite(Stream* s, const void* data, size_t n);
bool StreamPutc(Stream* s, uint8_t c);
// Writes the buffer out; false when not all of it could be written.
bool StreamFlush(Stream* s);

// Moves to a position (the buffer is written out or dropped first); false on failure.
bool StreamSeek(Stream* s, int64_t offset, SeekFrom from);
// The position of the next byte read or written.
uint32_t StreamTell(const Stream& s);

inline bool StreamError(const Stream& s) { return s.error; }
inline bool StreamAtEnd(const Stream& s) { return s.at_end; }

}  // namespace dos
