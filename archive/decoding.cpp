#include "archive/decoding.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "archive/current_header.h"
#include "codec/decoder_io.h"
#include "archive/format.h"
#include "codec/huffman_decoder.h"
#include "archive/member_io.h"
#include "codec/method4_decoder.h"

namespace kez {
namespace {

constexpr ExtractModeTexts kModeTexts[] = {
    {"Melting", "        Melting         ", "Cancel Melting",
     "Canceled during melting, continue or cancel melting?"},
    {"Viewing", "        Wait...         ", "Cancel Viewing",
     "Canceled during viewing, continue or cancel viewing?"},
    {"Testing", "        Testing         ", "Cancel Testing",
     "Canceled during testing, continue or cancel testing?"},
    {"Making SFX", "        Wait...         ", "", ""},
};

// Compressed input is read ahead in pieces this large (never beyond the member's data), so
// that the decoders' small refills cost no system call each.
constexpr size_t kReadAheadSize = 32768;
// Flush result of a stream that read on past its data; Decode turns it into a failed CRC.
constexpr int kDataEnded = -100;

// Work memory of one member, taken without throwing so that a failure becomes the
// "not enough memory" box.
std::unique_ptr<uint8_t[]> TakeWorkMemory(const DecodingContext& context, size_t n) {
  if (n > context.work_memory_limit) return nullptr;
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]);
}

// Opens (or reopens after "Contin") the mode's progress box.
void OpenProgress(DecodingContext& context, uint32_t done) {
  const ExtractModeTexts& t = TextsOf(context.mode);
  const std::string_view* l = context.progress_lines;
  UserDialogs& d = *context.dialogs;
  context.progress_shown = true;
  std::string_view lines[4] = {t.first_line};
  const int extra = std::clamp(context.progress_line_count, 0, 3);
  for (int i = 0; i < extra; ++i) lines[1 + i] = l[i];
  d.ProgressBox(kProgressRow, t.progress_title, TextLines(lines, size_t(1 + extra)),
                context.progress_total, done);
}

// Between pieces: the cancel check of the mode, then the progress update. Returns 0 to go
// on or 2 when the user cancelled.
int AfterPiece(DecodingContext& context, uint32_t done) {
  if (context.mode != ExtractMode::kModuleLoad) {
    const ExtractModeTexts& t = TextsOf(context.mode);
    int answer = context.dialogs->CancelCheck(t.cancel_title, t.cancel_line);
    if (answer == 2) return 2;
    if (answer == 1) OpenProgress(context, done);
  }
  if (context.progress_shown) context.dialogs->ProgressUpdate(context.progress_total, done);
  return 0;
}

// A write failed: the partial output goes, then the user chooses " Skip" (1) or "Cancel" (2).
int WriteFailed(DecodingContext& context) {
  DiscardOutput(context);
  return context.dialogs->WriteErrorBox();
}

// Sink, then the write-error prompt, cancel check and progress update, as every piece of
// output takes them.
int DeliverPiece(DecodingContext& context, const uint8_t* data, size_t n, uint32_t done) {
  int sunk = OutputSink(context, data, n);
  if (sunk == 1) return WriteFailed(context);
  if (sunk != 0) return sunk;
  return AfterPiece(context, done);
}

// Method 0: the stored bytes in 4,096-byte pieces aligned to the archive file's 4,096-byte
// boundaries, so that every read after the first covers whole blocks of the file.
int Copy(DecodingContext& context, uint32_t size) {
  auto buffer = TakeWorkMemory(context, kCopyPieceSize);
  if (!buffer) {
    context.dialogs->OutOfMemoryBox();
    return 2;
  }
  context.progress_total = size;
  if (context.mode != ExtractMode::kModuleLoad) OpenProgress(context, 0);
  uint32_t position = ArchivePosition(context);
  uint32_t piece = kCopyPieceSize - position % kCopyPieceSize;
  uint32_t copied = 0;
  while (copied < size) {
    piece = std::min(piece, size - copied);
    ReadArchiveFully(context, buffer.get(), piece);
    if (context.garbled) Unscramble(context, buffer.get(), piece);
    copied += piece;
    context.remaining -= piece;
    if (int r = DeliverPiece(context, buffer.get(), piece, copied); r != 0) return r;
    piece = kCopyPieceSize;
  }
  if (context.progress_shown) context.dialogs->ProgressUpdate(size, size);
  return 0;
}

// The decoders' view of the member: compressed bytes from the archive, unscrambled; decoded
// pieces to the sink with the progress that the method counts.
class MemberDecoderIo final : public DecoderIo {
 public:
  MemberDecoderIo(DecodingContext& context, uint8_t* read_ahead, bool count_decoded)
      : context_(context), read_ahead_(read_ahead), count_decoded_(count_decoded) {}

  size_t Refill(uint8_t* buf, size_t cap) override {
    if (next_ == end_) {
      size_t want = std::min<size_t>(kReadAheadSize, context_.remaining);
      context_.remaining -= uint32_t(want);
      next_ = read_ahead_;
      end_ = read_ahead_ + ReadArchive(context_, read_ahead_, want);
      if (context_.garbled) Unscramble(context_, read_ahead_, size_t(end_ - next_));
      // Nothing came: the member's data is used up, or the file ended before it.
      if (end_ == read_ahead_) ++dry_refills_;
    }
    size_t n = std::min(cap, size_t(end_ - next_));
    std::memcpy(buf, next_, n);
    next_ += n;
    return n;
  }

  int Flush(const uint8_t* data, size_t n) override {
    // A valid stream needs no bits beyond its data. One that reads on in zero bits there (cut
    // short, or a header promising far more than the data holds) is stopped at the next
    // window, instead of writing up to 4 GB that the CRC will refuse anyway.
    if (dry_refills_ > kDryRefills) return kDataEnded;
    produced_ += uint32_t(n);
    uint32_t done = count_decoded_ ? produced_ : Consumed();
    return DeliverPiece(context_, data, n, done);
  }

 private:
  // Compressed bytes the decoder has taken so far.
  uint32_t Consumed() const {
    return g_current_header.fields.compressed_size - context_.remaining - uint32_t(end_ - next_);
  }

  DecodingContext& context_;
  uint8_t* read_ahead_;
  uint8_t* next_ = nullptr;
  uint8_t* end_ = nullptr;
  bool count_decoded_;
  uint32_t produced_ = 0;
  unsigned dry_refills_ = 0;  // refills asked for after the data was used up
  // A dry refill comes when fewer than kInputMargin bytes are unread and adds a few hundred
  // zero bytes. A valid stream may ask for the first one while its last bytes are still
  // being read; it can never use up those zeros and ask for a second.
  static constexpr unsigned kDryRefills = 1;
};

// Methods 1 to 4. Methods 1 to 3 count progress in compressed bytes consumed, method 4 in
// decoded bytes against the original size.
int Decode(DecodingContext& context, uint8_t method) {
  const HeaderFields& h = g_current_header.fields;
  if (context.mode == ExtractMode::kModuleLoad &&
      (context.work_block == nullptr || context.work_block_size < kModuleDataOffset ||
       context.work_block_size - kModuleDataOffset < h.original_size))
    return kDecodeBlockTooSmall;
  // The decoder always works in memory of our own, also when loading a module: the data
  // is copied into the caller's block piece by piece, so that no stream, however hostile,
  // can make the decoder write outside the block.
  auto work = TakeWorkMemory(context, kDecoderWorkSize + kReadAheadSize);
  if (!work) {
    context.dialogs->OutOfMemoryBox();
    return 2;
  }
  bool method4 = method == kMethodFastest;
  context.progress_total = method4 ? h.original_size : h.compressed_size;
  if (!(method4 && context.mode == ExtractMode::kModuleLoad)) OpenProgress(context, 0);
  MemberDecoderIo io(context, work.get() + kDecoderWorkSize, method4);
  int result = method4 ? Method4Decode(io, h.original_size, work.get())
                       : HuffmanDecode(io, h.original_size, work.get());
  if (result == kDataEnded) {
    // The member is damaged: it ends as done, and the register is left so that the CRC
    // judgement refuses it, whatever CRC its header claims (~register == stored CRC can
    // never hold with register == stored CRC).
    context.crc = h.file_crc;
    result = 0;
  }
  if (result == kDecodeBadTable) {
    DiscardOutput(context);
    if (!context.bad_table_ends_member) context.dialogs->FatalErrorBox();
  }
  if (result == 0 && context.progress_shown)
    context.dialogs->ProgressUpdate(context.progress_total, context.progress_total);
  return result;
}

}  // namespace

const ExtractModeTexts& TextsOf(ExtractMode mode) {
  return kModeTexts[std::min<size_t>(size_t(mode), std::size(kModeTexts) - 1)];
}

void ApplyKey(const uint8_t* key, size_t key_length, size_t* position, uint8_t* data, size_t n) {
  if (key_length == 0) return;
  size_t p = *position % key_length;
  for (size_t i = 0; i < n; ++i) {
    data[i] ^= key[p];
    if (++p == key_length) p = 0;
  }
  *position = p;
}

void Unscramble(DecodingContext& context, uint8_t* data, size_t n) {
  size_t p = context.key_position;
  ApplyKey(context.key, std::min<size_t>(context.key_length, kMaxKeyLength), &p, data, n);
  context.key_position = uint8_t(p);
}

int OutputSink(DecodingContext& context, const uint8_t* data, size_t n) {
  context.crc = Crc32Update(context.crc, data, n);
  context.decoded += n;
  switch (context.mode) {
    case ExtractMode::kTest:
      return 0;
    case ExtractMode::kModuleLoad: {
      size_t room = context.work_block_size - kModuleDataOffset - context.module_bytes;
      if (n > room) return kDecodeBlockTooSmall;
      std::memcpy(context.work_block + kModuleDataOffset + context.module_bytes, data, n);
      context.module_bytes += n;
      return 0;
    }
    case ExtractMode::kMelt:
    case ExtractMode::kView:
      break;
  }
  if (g_current_header.fields.file_type != kTypeText) return WriteOutput(context, data, n) ? 0 : 1;
  // Text: every byte leaves with bit 7 cleared.
  uint8_t piece[4096];
  while (n > 0) {
    size_t k = std::min(n, sizeof piece);
    for (size_t i = 0; i < k; ++i) piece[i] = data[i] & 0x7F;
    if (!WriteOutput(context, piece, k)) return 1;
    data += k;
    n -= k;
  }
  return 0;
}

int DecodeMember(DecodingContext& context) {
  const HeaderFields& h = g_current_header.fields;
  if (h.method > kMethodFastest) return kDecodeUnknownMethod;
  context.remaining = h.compressed_size;
  context.module_bytes = 0;
  context.decoded = 0;
  context.progress_shown = false;
  int result =
      h.method == kMethodStored ? Copy(context, h.compressed_size) : Decode(context, h.method);
  // What the stream still buffers must reach the disk now, so that a full disk is caught
  // here like any other failed write.
  if (result == 0 && context.output != nullptr && !dos::StreamFlush(context.output))
    result = WriteFailed(context);
  if (context.progress_shown) context.dialogs->ProgressClose();
  context.progress_shown = false;
  return result;
}

}  // namespace kez
