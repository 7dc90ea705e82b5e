#include "sfx/archive_walk.h"

#include <string.h>
#include <unistd.h>

#include "archive/layout.h"
#include "codec/decoder_io.h"
#include "sfx/image_facts.h"
#if KEZ_SFX_FAST_CODEC
#include "codec/crc32.h"
#include "codec/huffman_decoder.h"
#else
#include "sfx/small_crc.h"
#include "sfx/small_decoder.h"
#endif

namespace sfx {
namespace {

using kez::Get16;
using kez::Get32;
namespace field = kez::field;

// A continued member's start position fills the last four bytes of a longer first header.
constexpr uint8_t kFirstSizeWithStart = kez::kStandardFirstHeaderSize + 4;

bool Fill(ArchiveInput& in) {
  in.base += in.length;
  in.next = in.length = 0;
  ssize_t n = read(in.fd, in.buf, sizeof in.buf);
  if (n <= 0) return false;
  in.length = uint32_t(n);
  return true;
}

// ZU is not bound by a module's size: it decodes and checks with the codec's fast decoder
// and CRC. The modules carry the small ones.
#if KEZ_SFX_FAST_CODEC
uint32_t Crc(uint32_t reg, const uint8_t* data, size_t n) { return kez::Crc32Update(reg, data, n); }
// The decoder's work memory; its start is also the window of stored data.
uint8_t g_window[kez::kDecoderWorkSize];
int Decode(kez::DecoderIo& io, uint32_t original_size) {
  return kez::HuffmanDecode(io, original_size, g_window);
}
#else
uint32_t Crc(uint32_t reg, const uint8_t* data, size_t n) { return CrcUpdate(reg, data, n); }
// The dictionary, which is also the window that decoded data leaves through.
uint8_t g_window[kez::kDictionarySize];
int Decode(kez::DecoderIo& io, uint32_t original_size) {
  return SmallHuffmanDecode(io, original_size, g_window);
}
#endif
constexpr uint32_t kStoredWindow = kez::kDictionarySize;

class MemberIo final : public kez::DecoderIo {
 public:
  MemberIo(ArchiveInput& in, uint32_t compressed, const uint8_t* key, size_t key_length,
           DecodedSink& sink)
      : left_(compressed), in_(in), key_(key), key_length_(key_length), sink_(sink) {}

  size_t Refill(uint8_t* buf, size_t cap) override {
    // left_ ends the input at the member's last packed byte, so the decoder cannot run into the
    // next header.
    uint32_t want = cap < left_ ? uint32_t(cap) : left_;
    uint32_t n = InputSome(in_, buf, want);
    left_ -= n;
    if (n == 0) ++dry_;
    // The key position outlives the call because a refill may end inside the key: with a 5-byte
    // key, 4096 bytes leave key_at_ at 1 for the next refill.
    for (uint32_t i = 0; key_length_ && i < n; ++i) {
      buf[i] ^= key_[key_at_];
      if (++key_at_ == key_length_) key_at_ = 0;
    }
    return n;
  }

  int Flush(const uint8_t* data, size_t n) override {
    // A valid stream needs no bit beyond its data. One that goes on reading zeros there
    // (cut short, or a header that promises far more than the data holds) is stopped at the
    // next window instead of filling the disk with what the CRC will refuse.
    if (dry_ > kDryRefills) return kDecodeDataEnded;
    crc_ = Crc(crc_, data, n);
    return sink_.Take(data, n);
  }

  uint32_t left_;
  uint32_t crc_ = 0xFFFFFFFF;

 private:
  ArchiveInput& in_;
  const uint8_t* key_;
  size_t key_length_;
  size_t key_at_ = 0;
  DecodedSink& sink_;
  unsigned dry_ = 0;  // refills asked for after the data was used up
  static constexpr unsigned kDryRefills = 16;
};

}  // namespace

void InputStart(ArchiveInput& in, int fd) {
  in.fd = fd;
  off_t at = lseek(fd, 0, SEEK_CUR);
  in.base = at < 0 ? 0 : uint64_t(at);
  in.next = in.length = 0;
}

bool InputRead(ArchiveInput& in, void* out, uint32_t n) {
  uint8_t* o = static_cast<uint8_t*>(out);
  while (n > 0) {
    if (in.next == in.length && !Fill(in)) return false;
    uint32_t k = in.length - in.next;
    if (k > n) k = n;
    memcpy(o, in.buf + in.next, k);
    in.next += k;
    o += k;
    n -= k;
  }
  return true;
}

uint64_t InputTell(const ArchiveInput& in) { return in.base + in.next; }

bool InputSeek(ArchiveInput& in, uint64_t position) {
  // Inside the buffer, its end included, no system call is needed: with base 4096 and 4096 bytes
  // held, position 5000 sets next to 904.
  if (position >= in.base && position <= in.base + in.length) {
    in.next = uint32_t(position - in.base);
    return true;
  }
  if (lseek(in.fd, off_t(position), SEEK_SET) < 0) return false;
  in.base = position;
  in.next = in.length = 0;
  return true;
}

bool InputSkip(ArchiveInput& in, uint64_t n) { return InputSeek(in, InputTell(in) + n); }

uint32_t InputSome(ArchiveInput& in, uint8_t* out, uint32_t max) {
  if (max == 0) return 0;
  if (in.next == in.length && !Fill(in)) return 0;
  uint32_t k = in.length - in.next;
  if (k > max) k = max;
  memcpy(out, in.buf + in.next, k);
  in.next += k;
  return k;
}

int ReadHeader(ArchiveInput& in, MemberHeader& h) {
  h.position = InputTell(in);
  uint8_t head[4];
  if (!InputRead(in, head, 4) || Get16(head) != kez::kHeaderId) return kHeaderBad;
  h.size = Get16(head + 2);
  if (h.size == 0) return kHeaderEnd;
  if (h.size > kez::kMaxBasicHeaderSize) return kHeaderBad;
  uint8_t crc[4];
  if (!InputRead(in, h.basic, h.size) || !InputRead(in, crc, 4)) return kHeaderBad;
  if (~Crc(0xFFFFFFFF, h.basic, h.size) != Get32(crc)) return kHeaderBad;
  const uint8_t* b = h.basic;
  h.first_size = b[field::kFirstHeaderSize];
  if (h.first_size < kez::kStandardFirstHeaderSize || h.first_size >= h.size) return kHeaderBad;
  h.minimum_version = b[field::kMinimumVersion];
  h.flags = b[field::kFlags];
  h.method = b[field::kMethod];
  h.file_type = b[field::kFileType];
  h.password_modifier = b[field::kPasswordModifier];
  h.date_time = Get32(b + field::kDateTime);
  h.compressed_size = Get32(b + field::kCompressedSize);
  h.original_size = Get32(b + field::kOriginalSize);
  h.file_crc = Get32(b + field::kFileCrc);
  h.attributes = Get16(b + field::kAttributes);
  h.start_position = (h.flags & kez::kFlagExtFile) && h.first_size >= kFirstSizeWithStart
                         ? Get32(b + h.first_size - 4)
                         : 0;
  // Name and comment must both end inside the basic header.
  h.basic[h.size] = 0;
  h.basic[h.size + 1] = 0;
  h.name = reinterpret_cast<const char*>(b + h.first_size);
  size_t name_length = strlen(h.name);
  if (h.first_size + name_length >= h.size) return kHeaderBad;
  h.comment = h.name + name_length + 1;
  if (h.first_size + name_length + 1 + strlen(h.comment) >= h.size) return kHeaderBad;
  h.name_part = h.name;
  for (const char* p = h.name; *p; ++p)
    if (*p == '\\' || *p == '/') h.name_part = p + 1;
  return kHeaderRead;
}

bool SkipExtended(ArchiveInput& in, uint32_t routine_size, uint64_t* routine_at) {
  if (routine_at) *routine_at = 0;
  for (;;) {
    uint8_t size[2];
    if (!InputRead(in, size, 2)) return false;
    uint32_t s = Get16(size);
    if (s == 0) return true;
    uint64_t data = InputTell(in);
    if (routine_at && !*routine_at && s == routine_size && s >= sizeof kSfxTag) {
      uint8_t tag[sizeof kSfxTag];
      if (!InputRead(in, tag, sizeof tag)) return false;
      if (memcmp(tag, kSfxTag, sizeof tag) == 0) *routine_at = data;
    }
    // Data at 1000 with size 20 puts the next size field at 1024. The walk goes on after a match,
    // so that the input ends up behind the last extended header.
    if (!InputSeek(in, data + s + 4)) return false;
  }
}

int DecodeData(ArchiveInput& in, uint8_t method, uint32_t compressed_size,
               uint32_t original_size, const uint8_t* key, size_t key_length, DecodedSink& sink,
               uint32_t* crc) {
  if (method > kez::kMethodFaster) return kDecodeBadMethod;
  // Stored data is its own original: two sizes that differ mean a damaged header, whatever
  // its CRC says, and nothing of it is written.
  if (method == kez::kMethodStored && compressed_size != original_size) return kDecodeSizesDiffer;
  MemberIo io(in, compressed_size, key, key_length, sink);
  int result = 0;
  if (method == kez::kMethodStored) {
    // Stored: the window is filled straight from the archive.
    while (io.left_ > 0) {
      uint32_t want = io.left_ < kStoredWindow ? io.left_ : kStoredWindow;
      uint32_t got = 0;
      while (got < want) {
        size_t n = io.Refill(g_window + got, want - got);
        if (n == 0) break;
        got += uint32_t(n);
      }
      if (got == 0) break;  // cut short: the CRC tells
      if ((result = io.Flush(g_window, got)) != 0) break;
    }
  } else {
    result = Decode(io, original_size);
    if (result == kez::kDecodeBadTable) result = kDecodeFailedTable;
  }
  // The decoder may stop before it has taken every packed byte; the next header follows
  // the whole of them.
  if (result == 0 && io.left_ > 0) InputSkip(in, io.left_);
  *crc = ~io.crc_;
  return result;
}

}  // namespace sfx
