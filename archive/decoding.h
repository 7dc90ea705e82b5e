// The one road from a member's compressed data to its contents: copy (method 0) or decode
// (methods 1 to 4), unscramble garbled data, run the CRC-32 over the decoded bytes, write
// them out or only check them, show progress and poll for cancellation.
//
// The caller loads the member into g_current_header, positions the archive at the member's
// data, opens the output (melt and view) and fills a DecodingContext; DecodeMember then does
// the rest. On 0 the caller compares ~context.crc with the member's file CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/crc32.h"
#include "archive/user_dialogs.h"
#include "platform/dos_files.h"
#include "platform/dos_stream.h"

namespace kez {

// Where decoded data goes.
enum class ExtractMode : uint8_t {
  kMelt = 0,        // written to the output file
  kView = 1,        // written to the output (temporary) file
  kTest = 2,        // not written; CRC-32 only
  kModuleLoad = 3,  // not written; the data stays in the caller's work block
};

// What each mode shows: its progress box and its cancel prompt. Module loading has no
// cancel prompt (empty texts).
struct ExtractModeTexts {
  std::string_view progress_title;
  std::string_view first_line;  // the first progress line; the caller adds the others
  std::string_view cancel_title;
  std::string_view cancel_line;
};
const ExtractModeTexts& TextsOf(ExtractMode mode);

inline constexpr int kProgressRow = 4;
inline constexpr int kMaxKeyLength = 20;
// Stored members are copied in pieces of this size, aligned to the archive file.
inline constexpr uint32_t kCopyPieceSize = 4096;
// Module load: the decoded module stands in the work block from this offset on.
inline constexpr size_t kModuleDataOffset = 12;

// Results of DecodeMember beyond 0 (done), 1 (write failed, " Skip" chosen) and 2 (stopped:
// cancelled, "Cancel" after a failed write, or no memory).
inline constexpr int kDecodeUnknownMethod = -2;  // the method is not 0 to 4
inline constexpr int kDecodeBlockTooSmall = -3;  // module load: the data would leave the block

// The decoding context of one member: set by the caller, read and updated by DecodeMember.
// The member's header fields are those of g_current_header.
struct DecodingContext {
  // Open for reading, positioned at the member's compressed data.
  dos::Handle archive = dos::kNoHandle;
  // Melt and view: the output stream opened by the caller (text mode for a text member, so
  // that each line feed is written as carriage return and line feed) and the file's path.
  // When a write fails the stream is closed and the file deleted before DecodeMember
  // returns (output is then set to nullptr); otherwise the caller closes it.
  dos::Stream* output = nullptr;
  // Empty when the caller deletes the file itself (a confined output, whose temporary file
  // only the caller can reach safely).
  std::string output_path;
  // The CRC-32 register, preset by the caller; updated over the decoded bytes.
  uint32_t crc = kCrc32Preset;
  // Decoded bytes handed to the sink by the last DecodeMember. A member is whole only when
  // they are its original size: a stored member whose two sizes differ carries other data
  // than the panel lists, however right its CRC is.
  uint64_t decoded = 0;
  // The member's flag 0x01 and the key (password bytes plus the member's password modifier);
  // key_position is where the next compressed byte's key byte is, 0 for every member.
  bool garbled = false;
  uint8_t key[kMaxKeyLength] = {};
  uint8_t key_length = 0;
  uint8_t key_position = 0;
  ExtractMode mode = ExtractMode::kTest;
  // Compressed bytes not yet taken from the archive; DecodeMember starts it at the member's
  // compressed size.
  uint32_t remaining = 0;
  // The progress lines after the mode's first line (melt: name, "to", output path; test:
  // the name), at most three.
  std::string_view progress_lines[3];
  int progress_line_count = 0;
  // Module load: the caller's work block. It must hold kModuleDataOffset + original size
  // bytes; data that would not fit ends decoding with kDecodeBlockTooSmall. The decoder
  // itself always works in work memory of its own and hands each decoded piece to the
  // block, so the block may be of any size and a hostile stream cannot write beyond it.
  uint8_t* work_block = nullptr;
  size_t work_block_size = 0;
  // How much work memory (copy buffer, decoder work memory, input buffer) a member may take; a
  // request beyond it fails as an exhausted heap would.
  size_t work_memory_limit = SIZE_MAX;
  UserDialogs* dialogs = nullptr;
  // A stored code table that cannot be valid ends only this member (DecodeMember returns
  // kDecodeBadTable after discarding the output) instead of the program, for an archiver
  // that goes on with the next member and reports every failure at the end.
  bool bad_table_ends_member = false;

  // Kept while the member is decoded.
  bool progress_shown = false;
  uint32_t progress_total = 0;
  size_t module_bytes = 0;  // bytes placed in the work block so far
};

// Decodes the member of g_current_header by its method: 0 Copy, 1 to 3 Decode-1-3,
// 4 Decode-4, and closes the progress display it opened. Melt and view: what the output
// stream still buffers is written out before a result of 0 comes back, so a full disk is
// always reported here. A stored code table that cannot
// be valid deletes the partial output and ends the program through
// dialogs->FatalErrorBox(), or returns kDecodeBadTable with bad_table_ends_member.
int DecodeMember(DecodingContext& context);

// XORs n bytes with the key, cyclically from *position, which is left where the next byte's
// key byte is. Scrambling and unscrambling are the same step.
void ApplyKey(const uint8_t* key, size_t key_length, size_t* position, uint8_t* data, size_t n);
// Applies the context's key to n compressed bytes, going on from context.key_position.
void Unscramble(DecodingContext& context, uint8_t* data, size_t n);

// The output sink: CRC-32 over the bytes as they are, then (melt and view) the write, with
// bit 7 cleared for a text member; module load places them in the work block. Returns 0,
// 1 when a write failed, or kDecodeBlockTooSmall.
int OutputSink(DecodingContext& context, const uint8_t* data, size_t n);

}  // namespace kez
