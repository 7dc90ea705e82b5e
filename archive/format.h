// The KEZ archive format: header records, the fields of a basic header and the naming of
// volumes, over the constants of layout.h. Every reader and writer of the tools takes the
// format from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/layout.h"

namespace kez {

// The file type's name in KEZ.EXE's listing, or nullptr for an unknown type.
const char* FileTypeName(uint8_t type);

// The fixed fields of a basic header.
struct HeaderFields {
  uint8_t first_header_size = kStandardFirstHeaderSize;
  uint8_t archiver_version = 11;
  uint8_t minimum_version = 1;
  uint8_t host_os = kHostMsDos;
  uint8_t flags = 0;
  uint8_t method = kMethodStored;
  uint8_t file_type = kTypeBinary;
  uint8_t password_modifier = 0;
  uint32_t date_time = 0;
  uint32_t compressed_size = 0;
  uint32_t original_size = 0;
  uint32_t file_crc = 0;
  uint16_t file_spec_position = 0;
  uint16_t attributes = 0;
  uint16_t host_data = 0;
  // With flag 0x08 and a first header size of at least 34: the position within the whole
  // original file at which this volume's part starts (the four bytes at F - 4).
  uint32_t start_position = 0;
};

// Reads the fixed fields from a basic header of n bytes; bytes beyond n read as 0.
HeaderFields ParseHeaderFields(const uint8_t* basic, size_t n);
// The same, written field by field into *out. The reader uses this for every member: a
// whole record returned and copied right after its fields were stored stalls the processor.
void ParseHeaderFields(const uint8_t* basic, size_t n, HeaderFields* out);

// Writes the fixed part (first_header_size bytes) of a basic header.
void WriteHeaderFields(const HeaderFields& fields, uint8_t* out);

// A whole header record: id, basic header size, the basic header (fixed fields, name,
// comment), its CRC-32 and the extended headers each with their CRC-32, then the 0 that
// ends them. Fails (returns empty) when the basic header would exceed 2600 bytes.
std::vector<uint8_t> BuildHeaderRecord(const HeaderFields& fields, std::string_view name,
                                       std::string_view comment,
                                       const std::vector<std::vector<uint8_t>>& extended = {});

// The four bytes of the end marker.
inline constexpr uint8_t kEndMarker[4] = {kHeaderIdLow, kHeaderIdHigh, 0, 0};

// Volume names: the name proposed for the next and the previous volume of a set.
std::string NextVolumeName(std::string_view name);
std::string PreviousVolumeName(std::string_view name);

// DOS packed date and time (date << 16 | time).
uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace kez
