/*
 * Converts basic headers between archive bytes and HeaderFields, assembles whole header records
 * with their checksums, and derives volume names and DOS time stamps. Parsing and writing use the
 * same offsets and the same condition for start_position, so the two must change together.
 * BuildHeaderRecord lets WriteHeaderFields lay down the fixed part, adds the name and comment, and
 * only then takes the CRC. The volume name functions first locate a three-character extension,
 * then read or replace characters in it. Nothing is kept between calls.
 */
#include "archive/format.h"

#include <cctype>

#include "codec/crc32.h"

namespace kez {

// The table follows the order of the FileType values, so a new type needs both an entry here and a
// higher bound.
const char* FileTypeName(uint8_t type) {
  static const char* const kNames[] = {"Binary", "Text", "Unknown", "Dir", "Volume"};
  return type < 5 ? kNames[type] : nullptr;
}

namespace {

// The 32-bit value at `at`; bytes beyond the n of the header read as 0.
uint32_t Get32Within(const uint8_t* basic, size_t n, size_t at) {
  if (at + 4 <= n) return Get32(basic + at);
  uint32_t v = 0;
  // With n = 32 and at = 30, bytes 30 and 31 fill the low 16 bits and the upper half stays 0.
  for (size_t i = 0; i < 4 && at + i < n; ++i) v |= uint32_t(basic[at + i]) << (8 * i);
  return v;
}

}  // namespace

void ParseHeaderFields(const uint8_t* basic, size_t n, HeaderFields* out) {
  // Every real header holds the fixed fields whole; a shorter one (a damaged header) reads
  // its missing bytes as 0.
  if (n < kStandardFirstHeaderSize) {
    uint8_t fixed[kStandardFirstHeaderSize] = {};
    for (size_t i = 0; i < n; ++i) fixed[i] = basic[i];
    // The padded copy has the full 30 bytes, so this call goes no deeper than one level.
    ParseHeaderFields(fixed, kStandardFirstHeaderSize, out);
    return;
  }
  HeaderFields& f = *out;
  f.first_header_size = basic[field::kFirstHeaderSize];
  f.archiver_version = basic[field::kArchiverVersion];
  f.minimum_version = basic[field::kMinimumVersion];
  f.host_os = basic[field::kHostOs];
  f.flags = basic[field::kFlags];
  f.method = basic[field::kMethod];
  f.file_type = basic[field::kFileType];
  f.password_modifier = basic[field::kPasswordModifier];
  f.date_time = Get32(basic + field::kDateTime);
  f.compressed_size = Get32(basic + field::kCompressedSize);
  f.original_size = Get32(basic + field::kOriginalSize);
  f.file_crc = Get32(basic + field::kFileCrc);
  f.file_spec_position = Get16(basic + field::kFileSpecPosition);
  f.attributes = Get16(basic + field::kAttributes);
  f.host_data = Get16(basic + field::kHostData);
  // Cleared first because the caller may reuse *out, which could still hold an earlier member's
  // position.
  f.start_position = 0;
  // The value occupies the last four bytes of the first header. A size of 34 puts it at offset 30,
  // just behind host_data; a smaller size would make it overlap the fixed fields. The size byte
  // can claim more than n bytes, hence the bounded read.
  if ((f.flags & kFlagExtFile) && f.first_header_size >= kStandardFirstHeaderSize + 4)
    f.start_position = Get32Within(basic, n, f.first_header_size - 4u);
}

HeaderFields ParseHeaderFields(const uint8_t* basic, size_t n) {
  HeaderFields f;
  ParseHeaderFields(basic, n, &f);
  return f;
}

void WriteHeaderFields(const HeaderFields& f, uint8_t* out) {
  // A size below 30 is raised to 30, so `out` needs room for the raised size, and that size is
  // what gets stored.
  const size_t size = f.first_header_size < kStandardFirstHeaderSize ? kStandardFirstHeaderSize
                                                                       : f.first_header_size;
  for (size_t i = 0; i < size; ++i) out[i] = 0;
  out[field::kFirstHeaderSize] = uint8_t(size);
  out[field::kArchiverVersion] = f.archiver_version;
  out[field::kMinimumVersion] = f.minimum_version;
  out[field::kHostOs] = f.host_os;
  out[field::kFlags] = f.flags;
  out[field::kMethod] = f.method;
  out[field::kFileType] = f.file_type;
  out[field::kPasswordModifier] = f.password_modifier;
  Put32(out + field::kDateTime, f.date_time);
  Put32(out + field::kCompressedSize, f.compressed_size);
  Put32(out + field::kOriginalSize, f.original_size);
  Put32(out + field::kFileCrc, f.file_crc);
  Put16(out + field::kFileSpecPosition, f.file_spec_position);
  Put16(out + field::kAttributes, f.attributes);
  Put16(out + field::kHostData, f.host_data);
  if ((f.flags & kFlagExtFile) && size >= kStandardFirstHeaderSize + 4u)
    Put32(out + size - 4, f.start_position);
}

std::vector<uint8_t> BuildHeaderRecord(const HeaderFields& fields, std::string_view name,
                                       std::string_view comment,
                                       const std::vector<std::vector<uint8_t>>& extended) {
  // Must be the same minimum as in WriteHeaderFields, since the name starts right after the fixed
  // part.
  const size_t fixed = fields.first_header_size < kStandardFirstHeaderSize
                           ? kStandardFirstHeaderSize
                           : fields.first_header_size;
  // Each string takes one more byte for its NUL: a 5-character name and no comment give 30 + 6 + 1
  // = 37.
  const size_t basic_size = fixed + name.size() + 1 + comment.size() + 1;
  if (basic_size > kMaxBasicHeaderSize) return {};
  std::vector<uint8_t> record(4 + basic_size + 4);
  record[0] = kHeaderIdLow;
  record[1] = kHeaderIdHigh;
  Put16(&record[2], uint16_t(basic_size));
  uint8_t* basic = &record[4];
  WriteHeaderFields(fields, basic);
  size_t at = fixed;
  for (char c : name) basic[at++] = uint8_t(c);
  basic[at++] = 0;
  for (char c : comment) basic[at++] = uint8_t(c);
  basic[at++] = 0;
  // The CRC covers the basic header alone, without the id and size, and needs the name and comment
  // already in place.
  Put32(&record[4 + basic_size], Crc32(basic, basic_size));
  for (const auto& ext : extended) {
    // A size of 0 would read as the end of the extended headers, and one above 65,535 does not fit
    // the 16-bit size field; such blocks are left out.
    if (ext.empty() || ext.size() > 0xFFFF) continue;
    const size_t start = record.size();
    // Resizing may move the storage, so `basic` is no longer valid from here on and positions are
    // kept as offsets.
    record.resize(start + 2 + ext.size() + 4);
    Put16(&record[start], uint16_t(ext.size()));
    std::copy(ext.begin(), ext.end(), record.begin() + long(start + 2));
    Put32(&record[start + 2 + ext.size()], Crc32(ext.data(), ext.size()));
  }
  record.push_back(0);
  record.push_back(0);
  return record;
}

namespace {

// Position of the three extension characters when the last four characters of the name
// are a dot and three more; npos otherwise.
size_t ExtensionAt(std::string_view name) {
  if (name.size() < 4 || name[name.size() - 4] != '.') return std::string_view::npos;
  return name.size() - 3;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsK(char c) { return c == 'K' || c == 'k'; }

// The extension is the letter K with two decimal digits: their value, else -1.
int VolumeNumber(std::string_view name, size_t ext) {
  // The npos test must come first, as the others index the name with ext.
  if (ext == std::string_view::npos || !IsK(name[ext]) || !IsDigit(name[ext + 1]) ||
      !IsDigit(name[ext + 2]))
    return -1;
  return (name[ext + 1] - '0') * 10 + (name[ext + 2] - '0');
}

// Takes 0 to 99 and leaves the K alone, so its case survives.
void SetNumber(std::string& name, size_t ext, int number) {
  name[ext + 1] = char('0' + number / 10);
  name[ext + 2] = char('0' + number % 10);
}

bool IsKez(std::string_view name, size_t ext) {
  return ext != std::string_view::npos &&
         std::toupper(static_cast<unsigned char>(name[ext])) == 'K' &&
         std::toupper(static_cast<unsigned char>(name[ext + 1])) == 'E' &&
         std::toupper(static_cast<unsigned char>(name[ext + 2])) == 'Z';
}

}  // namespace

std::string NextVolumeName(std::string_view name) {
  std::string next(name);
  const size_t ext = ExtensionAt(name);
  if (IsKez(name, ext)) {
    SetNumber(next, ext, 1);
  } else if (int n = VolumeNumber(name, ext); n >= 0) {
    // K07 becomes K08, and K99 wraps to K00 to stay within two digits.
    SetNumber(next, ext, (n + 1) % 100);
  }
  return next;
}

std::string PreviousVolumeName(std::string_view name) {
  std::string previous(name);
  const size_t ext = ExtensionAt(name);
  const int n = VolumeNumber(name, ext);
  // Volume 1 follows the KEZ file itself, so "a.k01" gives "a.kez", in the case of its K. For K00
  // or a name without a volume number the name comes back unchanged.
  if (n == 1) {
    const bool lower = name[ext] == 'k';
    previous[ext + 1] = lower ? 'e' : 'E';
    previous[ext + 2] = lower ? 'z' : 'Z';
  } else if (n > 1) {
    SetNumber(previous, ext, n - 1);
  }
  return previous;
}

uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second) {
  // The masks keep an out-of-range value from spilling into its neighbour. 14 March 1995 gives 15
  // << 9 | 3 << 5 | 14 = 0x1E6E.
  const uint32_t date = uint32_t(((year - 1980) & 0x7F) << 9 | (month & 0x0F) << 5 | (day & 0x1F));
  // Seconds have only five bits and are stored halved, so 59 is kept as 29 and reads back as 58.
  const uint32_t time =
      uint32_t((hour & 0x1F) << 11 | (minute & 0x3F) << 5 | ((second / 2) & 0x1F));
  return date << 16 | time;
}

}  // namespace kez
