// The KEZ archive layout: header records, the fields of a basic header, flags, methods,
// file types, host systems and the naming of volumes. Every reader and writer of the tools
// takes the layout from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kez {

inline constexpr uint16_t kHeaderId = 0xEA60;           // the bytes 0x60 0xEA
inline constexpr uint8_t kHeaderIdLow = 0x60;
inline constexpr uint8_t kHeaderIdHigh = 0xEA;
inline constexpr uint16_t kMaxBasicHeaderSize = 2600;
inline constexpr uint8_t kStandardFirstHeaderSize = 30;
// The first record's id must start within the first 25,000 bytes (at offset 24,996 at most).
inline constexpr uint32_t kFirstHeaderSearchLength = 25000;

// Flags, offset 4 of the basic header.
enum HeaderFlag : uint8_t {
  kFlagGarbled = 0x01,        // member data scrambled with a password key
  kFlagVolume = 0x04,         // member continues on the next volume; main: multi-volume set
  kFlagExtFile = 0x08,        // member continued from the previous volume
  kFlagPathTranslated = 0x10,
  kFlagBackup = 0x20,
};

// Methods, offset 5.
enum Method : uint8_t {
  kMethodStored = 0,
  kMethodMost = 1,
  kMethodSlightlyFaster = 2,
  kMethodFaster = 3,
  kMethodFastest = 4,
};
inline constexpr int kMethodCount = 5;
// The name the information screen shows, or nullptr for an unknown method.
const char* MethodName(uint8_t method);

// File types, offset 6.
enum FileType : uint8_t {
  kTypeBinary = 0,
  kTypeText = 1,
  kTypeUnknown = 2,  // the main header's type
  kTypeDirectory = 3,
  kTypeVolumeLabel = 4,
};
const char* FileTypeName(uint8_t type);

// Host systems, offset 3.
enum HostOs : uint8_t { kHostMsDos = 0, kHostPrimos = 1, kHostUnix = 2, kHostAmiga = 3, kHostMacOs = 4 };
const char* HostOsName(uint8_t host_os);

// Offsets within the basic header.
namespace field {
inline constexpr size_t kFirstHeaderSize = 0;
inline constexpr size_t kArchiverVersion = 1;
inline constexpr size_t kMinimumVersion = 2;
inline constexpr size_t kHostOs = 3;
inline constexpr size_t kFlags = 4;
inline constexpr size_t kMethod = 5;
inline constexpr size_t kFileType = 6;
inline constexpr size_t kPasswordModifier = 7;
inline constexpr size_t kDateTime = 8;
inline constexpr size_t kCompressedSize = 12;
inline constexpr size_t kOriginalSize = 16;
inline constexpr size_t kFileCrc = 20;
inline constexpr size_t kFileSpecPosition = 24;
inline constexpr size_t kAttributes = 26;
inline constexpr size_t kHostData = 28;
}  // namespace field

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

// Little-endian access.
inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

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
