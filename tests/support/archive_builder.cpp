/*
 * Assembles archive images in memory for tests. The calls on ArchiveBuilder only collect records
 * for the main header and the members; Build then lays out prefix, main header, each member's
 * header and data, and the end marker in one byte vector, noting the offsets as it goes.
 * RecordBytes turns one record into header bytes and is shared by the main header and the members.
 * Modifiers act on the member added last, so a member has to come before them. The Set calls on
 * the finished image patch bytes at those offsets and leave every CRC as it was.
 */
#include "tests/support/archive_builder.h"

#include <algorithm>
#include <stdexcept>

#include "codec/crc32.h"

namespace kez::testing {

ArchiveImage& ArchiveImage::Set8(size_t at, uint8_t value) {
  bytes.at(at) = value;
  return *this;
}

ArchiveImage& ArchiveImage::Set16(size_t at, uint16_t value) {
  // The last byte to be written is checked first: at() throws std::out_of_range before Put16
  // touches anything, so a failed patch leaves the image unchanged.
  bytes.at(at + 1);
  Put16(&bytes[at], value);
  return *this;
}

ArchiveImage& ArchiveImage::Set32(size_t at, uint32_t value) {
  bytes.at(at + 3);
  Put32(&bytes[at], value);
  return *this;
}

ArchiveImage& ArchiveImage::Truncate(size_t length) {
  // A longer length is ignored, since resize would otherwise append zero bytes.
  if (length < bytes.size()) bytes.resize(length);
  return *this;
}

namespace {

// A date that reads well in expected strings: 1996-03-04 05:06:08.
const uint32_t kDefaultDate = PackDosDateTime(1996, 3, 4, 5, 6, 8);

// For "DIR\B.BIN" the backslash is at index 3, so the result is 4; a name without a separator
// gives 0.
uint16_t FileSpecOf(std::string_view name) {
  const size_t slash = name.find_last_of("\\/");
  return slash == std::string_view::npos ? 0 : uint16_t(slash + 1);
}

}  // namespace

std::vector<uint8_t> GarbleKey(std::string_view password, uint8_t modifier) {
  std::vector<uint8_t> key;
  // The sum wraps at 8 bits: 'a' (97) with modifier 200 gives 297, stored as 41.
  for (char c : password) key.push_back(uint8_t(uint8_t(c) + modifier));
  return key;
}

void ApplyKey(std::span<uint8_t> data, std::span<const uint8_t> key) {
  // An empty password makes an empty key; returning here leaves the data as it is and avoids a
  // modulo by zero below.
  if (key.empty()) return;
  for (size_t i = 0; i < data.size(); ++i) data[i] ^= key[i % key.size()];
}

ArchiveBuilder::ArchiveBuilder() {
  main_.name = "TEST.KEZ";
  main_.fields.file_type = kTypeUnknown;
  main_.fields.date_time = kDefaultDate;
}

ArchiveBuilder& ArchiveBuilder::Prefix(std::vector<uint8_t> bytes) {
  prefix_ = std::move(bytes);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::Prefix(size_t length, uint8_t fill) {
  prefix_.assign(length, fill);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::MainName(std::string name) {
  main_.name = std::move(name);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::MainComment(std::string comment) {
  main_.comment = std::move(comment);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::MainFlags(uint8_t flags) {
  main_.fields.flags = flags;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::MainDate(uint32_t dos_date_time) {
  main_.fields.date_time = dos_date_time;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::MainExtended(std::vector<uint8_t> data) {
  main_.extended.push_back(std::move(data));
  return *this;
}

// The edit is kept and runs at each Build, after the edits added before it, so whatever it
// captures by reference must live until then.
ArchiveBuilder& ArchiveBuilder::MainWith(std::function<void(HeaderFields&)> edit) {
  main_.edits.push_back(std::move(edit));
  return *this;
}

ArchiveBuilder& ArchiveBuilder::MainBasicSize(size_t size) {
  main_.basic_size = size;
  return *this;
}

// Size and CRC are taken from the unpacked bytes; the compressed size is left to Build, which
// reads it from the data.
ArchiveBuilder& ArchiveBuilder::AddMember(std::string name, uint8_t method,
                                          std::vector<uint8_t> data,
                                          std::span<const uint8_t> original) {
  Record r;
  r.fields.method = method;
  r.fields.date_time = kDefaultDate;
  r.fields.attributes = 0x20;
  r.fields.original_size = uint32_t(original.size());
  r.fields.file_crc = Crc32(original.data(), original.size());
  r.name = std::move(name);
  r.data = std::move(data);
  members_.push_back(std::move(r));
  return *this;
}

ArchiveBuilder& ArchiveBuilder::Stored(std::string name, std::span<const uint8_t> data) {
  return AddMember(std::move(name), kMethodStored, std::vector<uint8_t>(data.begin(), data.end()),
                   data);
}

ArchiveBuilder& ArchiveBuilder::Stored(std::string name, std::string_view data) {
  return Stored(std::move(name), std::span<const uint8_t>(
                                     reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

ArchiveBuilder& ArchiveBuilder::Encoded(std::string name, uint8_t method,
                                        std::vector<uint8_t> packed,
                                        std::span<const uint8_t> original) {
  return AddMember(std::move(name), method, std::move(packed), original);
}

ArchiveBuilder::Record& ArchiveBuilder::Last() {
  if (members_.empty()) throw std::logic_error("a member modifier needs a member first");
  return members_.back();
}

ArchiveBuilder& ArchiveBuilder::Comment(std::string comment) {
  Last().comment = std::move(comment);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::Flags(uint8_t flags) {
  Last().fields.flags |= flags;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::Date(uint32_t dos_date_time) {
  Last().fields.date_time = dos_date_time;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::Attributes(uint16_t attributes) {
  Last().fields.attributes = attributes;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::Type(uint8_t file_type) {
  Last().fields.file_type = file_type;
  return *this;
}

// A separate flag marks the position as given because 0 is itself a valid position, so Build could
// not tell it from the default.
ArchiveBuilder& ArchiveBuilder::FileSpecPosition(uint16_t position) {
  Last().fields.file_spec_position = position;
  Last().spec_position_given = true;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::Extended(std::vector<uint8_t> data) {
  Last().extended.push_back(std::move(data));
  return *this;
}

// Nothing is scrambled yet; Build does that on a copy. The file CRC stays that of the plain data.
ArchiveBuilder& ArchiveBuilder::Garble(std::string password, uint8_t modifier) {
  Record& r = Last();
  r.password = std::move(password);
  r.garbled = true;
  r.fields.flags |= kFlagGarbled;
  r.fields.password_modifier = modifier;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::FirstHeaderSize(uint8_t size) {
  Last().fields.first_header_size = size;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::StartPosition(uint32_t position) {
  Record& r = Last();
  r.fields.flags |= kFlagExtFile;
  // Only raises the size: a larger one set earlier is kept, while a later FirstHeaderSize replaces
  // it.
  if (r.fields.first_header_size < kStandardFirstHeaderSize + 4)
    r.fields.first_header_size = kStandardFirstHeaderSize + 4;
  r.fields.start_position = position;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::BasicSize(size_t size) {
  Last().basic_size = size;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::With(std::function<void(HeaderFields&)> edit) {
  Last().edits.push_back(std::move(edit));
  return *this;
}

ArchiveBuilder& ArchiveBuilder::NoEndMarker() {
  end_marker_ = false;
  return *this;
}

// The record as the format builds it; a requested basic header size is reached by putting
// filler bytes at the end of the comment, with the size field and the CRC made to match.
std::vector<uint8_t> ArchiveBuilder::RecordBytes(const Record& r) {
  // Edits work on a copy, so building again starts from the same fields. They come after the
  // values Build fills in and therefore win over them.
  HeaderFields fields = r.fields;
  for (const auto& edit : r.edits) edit(fields);
  std::vector<uint8_t> record = BuildHeaderRecord(fields, r.name, r.comment, r.extended);
  if (record.empty()) throw std::invalid_argument("basic header above 2600 bytes: use BasicSize");
  // The size field follows the two id bytes and counts the basic header alone, without id, size or
  // CRC.
  const size_t natural = Get16(&record[2]);
  if (r.basic_size <= natural) {
    if (r.basic_size != 0 && r.basic_size != natural)
      throw std::invalid_argument("requested basic header size is below what the name needs");
    return record;
  }
  if (r.basic_size > 0xFFFF) throw std::invalid_argument("basic header size beyond 16 bits");
  std::vector<uint8_t> basic(record.begin() + 4, record.begin() + 4 + long(natural));
  // Inserted before the last byte, so that byte still ends the header and the filler becomes part
  // of the comment. With a natural size of 50 and 2601 requested, 2551 bytes go in.
  basic.insert(basic.end() - 1, r.basic_size - natural, uint8_t('x'));
  std::vector<uint8_t> grown = {kHeaderIdLow, kHeaderIdHigh, 0, 0};
  Put16(&grown[2], uint16_t(basic.size()));
  grown.insert(grown.end(), basic.begin(), basic.end());
  uint8_t crc[4];
  Put32(crc, Crc32(basic.data(), basic.size()));
  grown.insert(grown.end(), crc, crc + 4);
  // Skips id and size (4), the old basic header and its old CRC (4), then copies the extended
  // headers unchanged; for a natural size of 50 the copy starts at byte 58.
  grown.insert(grown.end(), record.begin() + 4 + long(natural) + 4, record.end());
  return grown;
}

ArchiveImage ArchiveBuilder::Build() const {
  ArchiveImage image;
  auto& out = image.bytes;
  out = prefix_;
  image.main_header = uint32_t(out.size());
  const auto main = RecordBytes(main_);
  out.insert(out.end(), main.begin(), main.end());
  // Taken by value: the loop overwrites fields and scrambles the data in place, and the builder
  // must keep its own for another Build.
  for (Record r : members_) {
    r.fields.compressed_size = uint32_t(r.data.size());
    if (!r.spec_position_given) r.fields.file_spec_position = FileSpecOf(r.name);
    // The key uses the modifier as it stands before the With edits, so an edit of that field
    // changes the header but not the scrambling.
    if (r.garbled) ApplyKey(r.data, GarbleKey(r.password, r.fields.password_modifier));
    MemberLayout layout;
    layout.header = uint32_t(out.size());
    layout.basic = layout.header + 4;
    const auto record = RecordBytes(r);
    out.insert(out.end(), record.begin(), record.end());
    // Read once the whole record is in, so the offset lies behind any extended headers too.
    layout.data = uint32_t(out.size());
    out.insert(out.end(), r.data.begin(), r.data.end());
    image.members.push_back(layout);
  }
  image.end_marker = uint32_t(out.size());
  if (end_marker_) out.insert(out.end(), kEndMarker, kEndMarker + 4);
  return image;
}

std::vector<ArchiveBuilder> VolumeSet(std::string name, std::span<const uint8_t> data,
                                      const std::vector<size_t>& part_sizes) {
  std::vector<ArchiveBuilder> volumes;
  size_t at = 0;
  for (size_t i = 0; i < part_sizes.size(); ++i) {
    // The last parts take what is left: 10 bytes with sizes 4, 4, 4 give parts of 4, 4 and 2
    // starting at 0, 4 and 8. Once the data is used up, further parts are empty.
    const size_t n = std::min(part_sizes[i], data.size() - std::min(at, data.size()));
    ArchiveBuilder b;
    b.MainFlags(kFlagVolume).Stored(name, data.subspan(at, n));
    // Flags and StartPosition change the member, so they must follow Stored; MainFlags above marks
    // the main header instead.
    if (i + 1 < part_sizes.size()) b.Flags(kFlagVolume);
    if (i > 0) b.StartPosition(uint32_t(at));
    volumes.push_back(std::move(b));
    at += n;
  }
  return volumes;
}

}  // namespace kez::testing
