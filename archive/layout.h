// The KEZ archive layout as constants: the header id, the flags, methods, file types and
// host systems, the offsets of the basic header's fields, and little-endian reading and
// writing. Header only and free of any library, so that the small programs (the modules,
// ZU, MIDGESFX) share it with the archive code at no cost in bytes.
#pragma once

#include <cstddef>
#include <cstdint>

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

// File types, offset 6.
enum FileType : uint8_t {
  kTypeBinary = 0,
  kTypeText = 1,
  kTypeUnknown = 2,  // the main header's type
  kTypeDirectory = 3,
  kTypeVolumeLabel = 4,
};

// Host systems, offset 3.
enum HostOs : uint8_t {
  kHostMsDos = 0,
  kHostPrimos = 1,
  kHostUnix = 2,
  kHostAmiga = 3,
  kHostMacOs = 4
};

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

// Little-endian access. The functions are local to each file that includes them: the
// programs built for size then call their one copy in their own way, which is smaller than
// a shared inline function (24 bytes in the modules' header reader).
static inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
static inline uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

}  // namespace kez
