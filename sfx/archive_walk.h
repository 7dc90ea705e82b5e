// Reading the archive behind a module (or an archive that ZU opened): buffered input on
// the file, header records with their checks, and the decoding of one member's data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/layout.h"

namespace sfx {

struct ArchiveInput {
  int fd = -1;
  uint64_t base = 0;  // file position of buf[0]
  uint32_t next = 0;  // next byte in buf
  uint32_t length = 0;
  uint8_t buf[4096];
};

// Starts buffered reading at the file's current position.
void InputStart(ArchiveInput& in, int fd);
bool InputRead(ArchiveInput& in, void* out, uint32_t n);
bool InputSkip(ArchiveInput& in, uint64_t n);
bool InputSeek(ArchiveInput& in, uint64_t position);
uint64_t InputTell(const ArchiveInput& in);
// Up to max bytes; 0 at the end of the file or on an error.
uint32_t InputSome(ArchiveInput& in, uint8_t* out, uint32_t max);

struct MemberHeader {
  uint64_t position = 0;  // file position of the record's id bytes
  uint16_t size = 0;      // basic header size
  uint8_t basic[kez::kMaxBasicHeaderSize + 2];
  uint8_t first_size = 0, minimum_version = 0, flags = 0, method = 0, file_type = 0;
  uint8_t password_modifier = 0;
  uint32_t date_time = 0, compressed_size = 0, original_size = 0, file_crc = 0;
  uint32_t start_position = 0;
  uint16_t attributes = 0;
  const char* name = "";       // the full stored name
  const char* name_part = "";  // behind its last "\" or "/"
  const char* comment = "";
};

enum HeaderResult { kHeaderRead = 0, kHeaderEnd = 1, kHeaderBad = -1 };

// Reads one header record (id, size, basic header, header CRC), not its extended headers.
int ReadHeader(ArchiveInput& in, MemberHeader& h);
// Skips the extended headers behind a record. When routine_at is given, the position of the
// data of the first one whose size is routine_size and whose data begins with the SFX tag is
// stored there (0 when there is none).
bool SkipExtended(ArchiveInput& in, uint32_t routine_size = 0, uint64_t* routine_at = nullptr);

// Receives the decoded bytes of a member, one window at a time; a non-zero result stops
// (sinks use 1 and 2; kDecodeDataEnded is the walk's own).
class DecodedSink {
 public:
  virtual int Take(const uint8_t* data, size_t n) = 0;
};

inline constexpr int kDecodeFailedTable = -1;  // a stored code table that cannot be valid
inline constexpr int kDecodeBadMethod = -2;    // not method 0 to 3
inline constexpr int kDecodeDataEnded = 3;     // the stream read on past its data
inline constexpr int kDecodeSizesDiffer = 4;   // a stored member's two sizes differ

// Decodes the member's data from the input's position: method 0 copied, 1 to 3 decoded,
// unscrambled with the key when key_length is not 0. *crc receives the CRC-32 (stored form)
// of what was decoded. Returns 0, a sink result, or one of the codes above.
int DecodeData(ArchiveInput& in, uint8_t method, uint32_t compressed_size,
               uint32_t original_size, const uint8_t* key, size_t key_length, DecodedSink& sink,
               uint32_t* crc);

}  // namespace sfx
