#include "platform/dos_stream.h"

#include <algorithm>
#include <cstring>

namespace dos {
namespace {

bool Writing(const Stream& s) { return s.mode != StreamMode::kReadBinary; }

// Writes the waiting bytes; on a short write the stream keeps what did not go out, so a
// later flush (after the caller freed room) does not lose it.
bool WriteOut(Stream* s) {
  size_t done = 0;
  while (done < s->end) {
    size_t written = 0;
    Error e = WriteFile(s->handle, s->buffer + done, s->end - done, &written);
    done += written;
    if (e != kOk || written == 0) break;
  }
  s->position += uint32_t(done);
  std::memmove(s->buffer, s->buffer + done, s->end - done);
  s->end -= done;
  if (s->end != 0) s->error = true;
  return s->end == 0;
}

bool Refill(Stream* s) {
  s->position += uint32_t(s->end);
  s->begin = s->end = 0;
  size_t got = 0;
  if (ReadFile(s->handle, s->buffer, kStreamBufferSize, &got) != kOk) s->error = true;
  s->end = got;
  if (got == 0) s->at_end = true;
  return got != 0;
}

// Puts one stored byte into the buffer, writing the buffer out when it is full.
bool Put(Stream* s, uint8_t c) {
  if (s->end == kStreamBufferSize && !WriteOut(s)) return false;
  s->buffer[s->end++] = c;
  return true;
}

}  // namespace

Error StreamOpen(Stream* s, std::string_view path, StreamMode mode) {
  Handle handle = kNoHandle;
  Error e = mode == StreamMode::kReadBinary ? OpenFile(path, Access::kRead, &handle)
                                            : CreateFile(path, 0, &handle);
  if (e != kOk) {
    *s = Stream();
    s->mode = mode;
    return e;
  }
  StreamAttach(s, handle, mode);
  return kOk;
}

void StreamAttach(Stream* s, Handle handle, StreamMode mode) {
  s->handle = handle;
  s->mode = mode;
  s->error = false;
  s->at_end = false;
  s->begin = s->end = 0;
  uint32_t position = 0;
  SeekFile(handle, 0, SeekFrom::kCurrent, &position);
  s->position = position;
}

Error StreamClose(Stream* s) {
  if (!StreamIsOpen(*s)) return kInvalidHandle;
  if (Writing(*s)) WriteOut(s);
  Error e = CloseFile(s->handle);
  bool failed = s->error;
  *s = Stream();
  if (failed) return kWriteFault;
  return e;
}

size_t StreamRead(Stream* s, void* data, size_t n) {
  if (!StreamIsOpen(*s) || Writing(*s)) return 0;
  uint8_t* out = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    if (s->begin == s->end && !Refill(s)) break;
    size_t take = std::min(n - done, s->end - s->begin);
    std::memcpy(out + done, s->buffer + s->begin, take);
    s->begin += take;
    done += take;
  }
  return done;
}

int StreamGetc(Stream* s) {
  uint8_t c = 0;
  return StreamRead(s, &c, 1) == 1 ? c : -1;
}

size_t StreamWrite(Stream* s, const void* data, size_t n) {
  if (!StreamIsOpen(*s) || !Writing(*s) || s->error) return 0;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  const bool text = s->mode == StreamMode::kWriteText;
  size_t done = 0;
  while (done < n) {
    // A large binary piece goes to the file as it is, after what is waiting: copying it
    // through the buffer first only costs time.
    if (!text && n - done >= kStreamBufferSize) {
      if (s->end != 0 && !WriteOut(s)) return done;
      size_t written = 0;
      const Error e = WriteFile(s->handle, in + done, n - done, &written);
      s->position += uint32_t(written);
      done += written;
      if (e != kOk || written == 0) {
        s->error = true;
        return done;
      }
      continue;
    }
    if (s->end == kStreamBufferSize && !WriteOut(s)) return done;
    // The run up to the next line end (text) or as much as fits, in one copy.
    size_t run = std::min(n - done, kStreamBufferSize - s->end);
    if (text) {
      const void* line_end = std::memchr(in + done, '\n', run);
      if (line_end) run = size_t(static_cast<const uint8_t*>(line_end) - (in + done));
    }
    std::memcpy(s->buffer + s->end, in + done, run);
    s->end += run;
    done += run;
    if (text && done < n && in[done] == '\n') {
      if (!Put(s, '\r') || !Put(s, '\n')) return done;
      ++done;
    }
  }
  return n;
}

bool StreamPutc(Stream* s, uint8_t c) { return StreamWrite(s, &c, 1) == 1; }

bool StreamFlush(Stream* s) {
  if (!StreamIsOpen(*s) || !Writing(*s)) return StreamIsOpen(*s);
  return WriteOut(s);
}

bool StreamSeek(Stream* s, int64_t offset, SeekFrom from) {
  if (!StreamIsOpen(*s)) return false;
  if (Writing(*s)) {
    if (!WriteOut(s)) return false;
  } else if (from == SeekFrom::kCurrent) {
    offset -= int64_t(s->end - s->begin);  // the handle is ahead by what is still buffered
  }
  uint32_t position = 0;
  if (SeekFile(s->handle, offset, from, &position) != kOk) return false;
  s->position = position;
  s->begin = s->end = 0;
  s->at_end = false;
  return true;
}

uint32_t StreamTell(const Stream& s) {
  return Writing(s) ? s.position + uint32_t(s.end) : s.position + uint32_t(s.begin);
}

}  // namespace dos
