// Writes KEZ archives byte for byte for tests: any header field, comments, extended headers,
// a foreign prefix, stored or pre-encoded member data, garbling, volume sets, and raw damage
// to any byte of the result.
//
//   ArchiveImage a = ArchiveBuilder().Prefix(20000).Stored("A.TXT", "hello").Comment("c")
//                        .Stored("DIR\\B.BIN", data).Build();
//   a.Set16(a.members[1].header + 2, 2601);   // damage the second member's size
//
// Member calls (Stored, Encoded) add a member; the modifiers after them change that member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format.h"

namespace kez::testing {

// Where the records of a built archive lie.
struct MemberLayout {
  uint32_t header = 0;  // id bytes of the local header record
  uint32_t basic = 0;   // first byte of the basic header (header + 4)
  uint32_t data = 0;    // first byte of the compressed data
};

struct ArchiveImage {
  std::vector<uint8_t> bytes;
  uint32_t main_header = 0;  // id bytes of the main header (the length of the prefix)
  std::vector<MemberLayout> members;
  uint32_t end_marker = 0;   // id bytes of the end marker (the file length when there is none)

  // Raw overrides; nothing is recomputed.
  ArchiveImage& Set8(size_t at, uint8_t value);
  ArchiveImage& Set16(size_t at, uint16_t value);
  ArchiveImage& Set32(size_t at, uint32_t value);
  ArchiveImage& Truncate(size_t length);
  std::span<const uint8_t> span() const { return bytes; }
};

class ArchiveBuilder {
 public:
  ArchiveBuilder();

  // Foreign data in front of the main header (for instance a self-extracting program).
  ArchiveBuilder& Prefix(std::vector<uint8_t> bytes);
  ArchiveBuilder& Prefix(size_t length, uint8_t fill = 0x90);

  // The main header. Defaults: file type 2, name "TEST.KEZ", no comment.
  ArchiveBuilder& MainName(std::string name);
  ArchiveBuilder& MainComment(std::string comment);
  ArchiveBuilder& MainFlags(uint8_t flags);
  ArchiveBuilder& MainDate(uint32_t dos_date_time);
  ArchiveBuilder& MainExtended(std::vector<uint8_t> data);
  // Any field of the main header, applied last.
  ArchiveBuilder& MainWith(std::function<void(HeaderFields&)> edit);
  // Grows the main header's basic header to exactly this size by lengthening its comment,
  // with a correct size field and CRC; sizes above 2600 are allowed.
  ArchiveBuilder& MainBasicSize(size_t size);

  // A member with method 0: data stored as it is, sizes and CRC filled in.
  ArchiveBuilder& Stored(std::string name, std::span<const uint8_t> data);
  ArchiveBuilder& Stored(std::string name, std::string_view data);
  // A member whose data was encoded elsewhere with the given method; original is what it
  // decodes to (for the original size and the CRC).
  ArchiveBuilder& Encoded(std::string name, uint8_t method, std::vector<uint8_t> packed,
                          std::span<const uint8_t> original);

  // Modifiers of the last member added.
  ArchiveBuilder& Comment(std::string comment);
  ArchiveBuilder& Flags(uint8_t flags);  // ORed into the flags
  ArchiveBuilder& Date(uint32_t dos_date_time);
  ArchiveBuilder& Attributes(uint16_t attributes);
  ArchiveBuilder& Type(uint8_t file_type);
  // The file-spec position is set by default to the position behind the last "\" or "/".
  ArchiveBuilder& FileSpecPosition(uint16_t position);
  ArchiveBuilder& Extended(std::vector<uint8_t> data);
  // Scrambles the stored data with the key password[i] + modifier, cycling, and sets flag
  // 0x01 and the password modifier.
  ArchiveBuilder& Garble(std::string password, uint8_t modifier = 0);
  // A first header size above 30; with flag 0x08 the last four bytes of the fixed part hold
  // the start position.
  ArchiveBuilder& FirstHeaderSize(uint8_t size);
  ArchiveBuilder& StartPosition(uint32_t position);  // sets flag 0x08 and, if needed, F = 34
  ArchiveBuilder& BasicSize(size_t size);            // as MainBasicSize, for the member
  // Any field of the member, applied after the automatic ones (sizes, CRC, flags).
  ArchiveBuilder& With(std::function<void(HeaderFields&)> edit);

  // Leaves out the end marker.
  ArchiveBuilder& NoEndMarker();

  ArchiveImage Build() const;

 private:
  struct Record {
    HeaderFields fields;
    std::string name;
    std::string comment;
    std::vector<std::vector<uint8_t>> extended;
    std::vector<uint8_t> data;
    std::string password;
    bool garbled = false;
    bool spec_position_given = false;
    size_t basic_size = 0;  // 0: as name and comment make it
    std::vector<std::function<void(HeaderFields&)>> edits;
  };
  Record& Last();
  ArchiveBuilder& AddMember(std::string name, uint8_t method, std::vector<uint8_t> data,
                            std::span<const uint8_t> original);
  static std::vector<uint8_t> RecordBytes(const Record& record);

  std::vector<uint8_t> prefix_;
  Record main_;
  std::vector<Record> members_;
  bool end_marker_ = true;
};

// The key bytes with which a garbled member's data is XORed, cycling.
std::vector<uint8_t> GarbleKey(std::string_view password, uint8_t modifier);
void ApplyKey(std::span<uint8_t> data, std::span<const uint8_t> key);

// A volume set: the data of one stored member split into parts of the given sizes, one part
// per volume. Every volume's main header has flag 0x04; every part but the last has flag
// 0x04, every part but the first flag 0x08 with its start position; each part has the size
// and CRC of its own bytes. Further members can be added to the returned builders.
std::vector<ArchiveBuilder> VolumeSet(std::string name, std::span<const uint8_t> data,
                                      const std::vector<size_t>& part_sizes);

}  // namespace kez::testing
