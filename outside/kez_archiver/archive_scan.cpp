/*
 * Reads an archive's headers by walking the file from record to record. ScanArchive searches the
 * front for a main record that passes its checks, then follows each member's data position plus
 * compressed size to the next record until the end marker; the packed data itself is not read.
 * ReadRecord does the parsing and gets its bytes through ReadAt, which seeks before reading, so no
 * code here relies on the file position left by an earlier call. OpenVolume and CloseVolume tie
 * one scan to one file handle, and FollowingVolume works from the scanned main header and the name
 * alone.
 */
#include "outside/kez_archiver/archive_scan.h"

#include <algorithm>
#include <cstring>

#include "codec/crc32.h"

namespace kez::archiver {
namespace {

// Reads the record at position into *header. Returns 1 for a header, 0 for the end marker,
// -1 when the bytes there are no valid record.
int ReadRecord(dos::Handle file, uint32_t position, StoredHeader* header) {
  uint8_t head[4];
  if (!ReadAt(file, position, head, 4)) return -1;
  if (head[0] != kHeaderIdLow || head[1] != kHeaderIdHigh) return -1;
  uint16_t n = Get16(head + 2);
  if (n == 0) return 0;
  if (n > kMaxBasicHeaderSize || n < kStandardFirstHeaderSize) return -1;
  std::vector<uint8_t> record(4 + size_t(n) + 4);
  std::memcpy(record.data(), head, 4);
  if (!ReadAt(file, position + 4, record.data() + 4, size_t(n) + 4)) return -1;
  const uint8_t* basic = record.data() + 4;
  if (Crc32(basic, n) != Get32(basic + n)) return -1;
  header->fields = ParseHeaderFields(basic, n);
  uint8_t f = header->fields.first_header_size;
  // The name starts at offset f, so f must stay below n to leave at least one byte for the memchr
  // below.
  if (f < kStandardFirstHeaderSize || f >= n) return -1;
  const char* text = reinterpret_cast<const char*>(basic);
  const char* name_end = static_cast<const char*>(std::memchr(text + f, 0, n - f));
  if (!name_end) return -1;
  header->name.assign(text + f, name_end);
  const char* comment = name_end + 1;
  // A name whose terminator is the last basic byte leaves a search length of 0 and so an empty
  // comment; an unterminated comment runs to the end of the basic header.
  const char* comment_end =
      static_cast<const char*>(std::memchr(comment, 0, size_t(text + n - comment)));
  header->comment.assign(comment, comment_end ? comment_end : text + n);
  // Extended headers: size, data, CRC-32, until a size of 0.
  uint32_t at = position + uint32_t(record.size());
  for (;;) {
    uint8_t size_bytes[2];
    if (!ReadAt(file, at, size_bytes, 2)) return -1;
    uint16_t s = Get16(size_bytes);
    size_t old = record.size();
    // A size of 10 grows the record by 2 + 10 + 4 = 16 bytes, the closing 0 by 2. That 0 has to be
    // kept, because CopyMember writes the record out as it stands.
    record.resize(old + 2 + (s ? size_t(s) + 4 : 0));
    std::memcpy(record.data() + old, size_bytes, 2);
    at += 2;
    if (s == 0) break;
    if (!ReadAt(file, at, record.data() + old + 2, size_t(s) + 4)) return -1;
    at += uint32_t(s) + 4;
  }
  header->position = position;
  header->data_position = at;
  header->record = std::move(record);
  return 1;
}

}  // namespace

bool ReadAt(dos::Handle file, uint32_t position, void* out, size_t n) {
  uint32_t ignored;
  if (dos::SeekFile(file, position, dos::SeekFrom::kStart, &ignored) != dos::kOk) return false;
  size_t got = 0;
  while (got < n) {
    size_t part = 0;
    // A read may deliver less than asked, hence the loop. Success with 0 bytes means the end of
    // the file and must fail here, or the loop would never finish.
    if (dos::ReadFile(file, static_cast<uint8_t*>(out) + got, n - got, &part) != dos::kOk ||
        part == 0)
      return false;
    got += part;
  }
  return true;
}

bool ScanArchive(dos::Handle file, ScannedArchive* archive, std::string* error) {
  uint32_t length = 0;
  if (dos::GetFileLength(file, &length) != dos::kOk) {
    *error = "cannot read the archive";
    return false;
  }
  std::vector<uint8_t> front(std::min(length, kFirstHeaderSearchLength));
  if (!ReadAt(file, 0, front.data(), front.size())) {
    *error = "cannot read the archive";
    return false;
  }
  bool found = false;
  // A chance id pair in a prefix fails the size or CRC checks and the search moves on; an end
  // marker (result 0) is passed over too. The sum i + 3 keeps the test valid for files under 4
  // bytes, where size() - 3 would wrap.
  for (size_t i = 0; i + 3 < front.size() && !found; ++i)
    if (front[i] == kHeaderIdLow && front[i + 1] == kHeaderIdHigh)
      found = ReadRecord(file, uint32_t(i), &archive->main) == 1;
  if (!found) {
    *error = "not a KEZ archive";
    return false;
  }
  archive->members.clear();
  uint32_t at = archive->main.data_position;
  for (;;) {
    StoredHeader member;
    int r = ReadRecord(file, at, &member);
    if (r == 0) return true;
    if (r < 0) {
      *error = "bad header in archive at position " + std::to_string(at) +
               (archive->members.empty() ? "" : " (after " + archive->members.back().name + ")");
      return false;
    }
    // The sum needs 64 bits: 100 + 0xFFFFFFFF would wrap to 99 in 32 bits and pass the length
    // check. Once checked, it fits back into 32 bits, and since it lies beyond the current record
    // the walk always advances.
    uint64_t next = uint64_t(member.data_position) + member.fields.compressed_size;
    if (next > length) {
      *error = "archive is cut short in " + member.name;
      return false;
    }
    at = uint32_t(next);
    archive->members.push_back(std::move(member));
  }
}

bool OpenVolume(const std::string& name, Volume* volume, std::string* error) {
  CloseVolume(volume);
  volume->name = name;
  if (dos::OpenFile(name, dos::Access::kRead, &volume->handle) != dos::kOk) {
    // Resetting the handle keeps a later CloseVolume from closing something that was never opened.
    volume->handle = dos::kNoHandle;
    *error = "can't open " + name;
    return false;
  }
  if (!ScanArchive(volume->handle, &volume->archive, error)) {
    *error = name + ": " + *error;
    CloseVolume(volume);
    return false;
  }
  return true;
}

void CloseVolume(Volume* volume) {
  if (volume->handle != dos::kNoHandle) dos::CloseFile(volume->handle);
  // This makes a second call harmless; name and archive stay filled.
  volume->handle = dos::kNoHandle;
}

std::string FollowingVolume(const Volume& volume) {
  if (!(volume.archive.main.fields.flags & kFlagVolume)) return "";
  std::string next = NextVolumeName(volume.name);
  // A set ends at its 100th volume (".K99"): the count wraps to ".K00" after it, and a
  // set of files that went on from there would be followed round and round for ever.
  const bool wrapped = next.size() >= 3 && next.compare(next.size() - 2, 2, "00") == 0;
  uint16_t attributes;
  // An unchanged name would lead back to this same volume. The attributes only show whether the
  // file exists; their value is not used.
  if (next == volume.name || wrapped || dos::GetFileAttributes(next, &attributes) != dos::kOk)
    return "";
  return next;
}

// What an existing archive holds that a rewrite would lose: a prefix (a self-extracting
// program in front of it) or extended headers of its main header. Empty when nothing.
std::string WhatARewriteWouldLose(const ScannedArchive& old) {
  const StoredHeader& main = old.main;
  if (main.position > 0)
    return "holds " + std::to_string(main.position) +
           " bytes before the archive (a self-extracting program?)";
  const size_t basic = main.record.size() >= 4 ? Get16(main.record.data() + 2) : 0;
  // Without extended headers a record is id and size (4), basic header, CRC (4) and the closing 0
  // (2): 50 bytes for a basic size of 40. Anything longer holds an extended header.
  if (main.record.size() > 4 + basic + 4 + 2) return "has extended headers in its main header";
  return "";
}

}  // namespace kez::archiver
