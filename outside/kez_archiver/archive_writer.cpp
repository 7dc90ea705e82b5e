#include "outside/kez_archiver/archive_writer.h"

#include <algorithm>

#include "codec/crc32.h"
#include "archive/decoding.h"
#include "codec/huffman_encoder.h"
#include "codec/method4_encoder.h"
#include "outside/kez_archiver/safe_files.h"
#include "platform/exit_cleanup.h"

namespace kez::archiver {
namespace {

// A part of a member is started in a volume only when at least this much room is left for
// its data; otherwise the member begins in the next volume.
constexpr uint32_t kMinPartRoom = 256;
// KEZ, then K01 to K99.
constexpr size_t kMaxVolumes = 100;

// The format's positions are 32-bit: nothing may be written past 4 GiB - 1.
constexpr uint64_t kMaxArchiveSize = 0xFFFFFFFFu;

bool Write(ArchiveWriter& w, const void* data, size_t n) {
  if (uint64_t(w.written) + n > kMaxArchiveSize) {
    w.error = w.final_paths.back() + " would pass 4 GiB, which the format can't address; " +
              "split it into volumes with /v";
    return false;
  }
  size_t done = 0;
  if (dos::WriteFile(w.out, data, n, &done) != dos::kOk || done != n) {
    w.error = "can't write " + w.final_paths.back() + ", disk is full?";
    return false;
  }
  w.written += uint32_t(n);
  return true;
}

std::vector<uint8_t> MainRecord(const ArchiveWriter& w, bool volume_set) {
  HeaderFields f = w.main_fields;
  f.file_type = kTypeUnknown;
  f.flags = uint8_t((f.flags & ~kFlagVolume) | (volume_set ? kFlagVolume : 0));
  return BuildHeaderRecord(f, w.main_name, w.comment);
}

bool OpenVolume(ArchiveWriter& w) {
  if (w.temp_paths.size() == kMaxVolumes) {
    w.error = "more than 100 volumes";
    return false;
  }
  std::string name = w.final_paths.empty() ? w.first_name : NextVolumeName(w.final_paths.back());
  if (!w.final_paths.empty() && name == w.final_paths.back()) {
    w.error = "volumes need an archive name ending in .KEZ";
    return false;
  }
  std::string temp;
  if (!CreateTempBeside(name, &temp, &w.out)) {
    w.error = "can't create a temporary file beside " + name;
    return false;
  }
  w.dialogs->AddCleanup(temp);
  w.cleanup_tokens.push_back(platform::RegisterTemporaryFile(temp));
  w.temp_paths.push_back(temp);
  w.final_paths.push_back(name);
  w.written = 0;
  w.members_in_volume = 0;
  std::vector<uint8_t> record = MainRecord(w, w.volume_size != 0);
  if (record.empty()) {
    w.error = "archive comment too long";
    return false;
  }
  if (w.volume_size && record.size() + 4 > w.volume_size) {
    w.error = "volume size too small";
    return false;
  }
  return Write(w, record.data(), record.size());
}

bool CloseVolume(ArchiveWriter& w) {
  bool ok = Write(w, kEndMarker, sizeof kEndMarker);
  if (dos::CloseFile(w.out) != dos::kOk && ok) {
    w.error = "can't write " + w.final_paths.back();
    ok = false;
  }
  w.out = dos::kNoHandle;
  return ok;
}

bool NextVolume(ArchiveWriter& w) { return CloseVolume(w) && OpenVolume(w); }

// Room for data behind a header of header_size bytes in the current volume (negative when
// not even the header fits).
int64_t Room(const ArchiveWriter& w, size_t header_size) {
  if (w.volume_size == 0) return INT64_MAX;
  return int64_t(w.volume_size) - int64_t(w.written) - int64_t(header_size) - 4;
}

struct Part {
  std::vector<uint8_t> bytes;
  uint8_t method = 0;
};

Part PackPart(std::span<const uint8_t> chunk, const NewMember& m) {
  Part p;
  if (chunk.empty()) return p;  // nothing to pack: stored, no bytes
  p.method = uint8_t(m.method);
  p.bytes = Pack(chunk, m.method);
  if (m.method != 0 && m.may_store && p.bytes.size() >= chunk.size()) {
    p.method = 0;
    p.bytes.assign(chunk.begin(), chunk.end());
  }
  return p;
}

// The header of a part, with its sizes, CRC and flags as far as they are known.
HeaderFields PartFields(const NewMember& m, uint8_t method, uint32_t offset, uint32_t original,
                        uint32_t compressed, uint32_t crc, bool continues) {
  HeaderFields f = m.fields;
  f.method = method;
  f.original_size = original;
  f.compressed_size = compressed;
  f.file_crc = crc;
  f.flags = uint8_t(f.flags & ~(kFlagVolume | kFlagExtFile));
  if (continues) f.flags |= kFlagVolume;
  if (offset > 0) {
    f.flags |= kFlagExtFile;
    f.first_header_size = kStandardFirstHeaderSize + 4;
    f.start_position = offset;
  }
  return f;
}

bool WritePart(ArchiveWriter& w, const NewMember& m, std::span<const uint8_t> chunk,
               uint32_t offset, bool continues, Part part) {
  HeaderFields f = PartFields(m, part.method, offset, uint32_t(chunk.size()),
                              uint32_t(part.bytes.size()), Crc32(chunk.data(), chunk.size()),
                              continues);
  if (m.key_length) {
    size_t position = 0;  // every part starts at the key's first byte
    ApplyKey(m.key, m.key_length, &position, part.bytes.data(), part.bytes.size());
  }
  std::vector<uint8_t> record = BuildHeaderRecord(f, m.name, "");
  ++w.members_in_volume;
  return Write(w, record.data(), record.size()) && Write(w, part.bytes.data(), part.bytes.size());
}

}  // namespace

std::vector<uint8_t> Pack(std::span<const uint8_t> data, int method) {
  if (method == 0) return std::vector<uint8_t>(data.begin(), data.end());
  if (method == 4) return Method4Encode(data);
  return HuffmanEncode(data, method);
}

bool StartArchive(ArchiveWriter& w) { return OpenVolume(w); }

bool CopyMember(ArchiveWriter& w, const StoredHeader& member, dos::Handle source) {
  uint64_t size = member.record.size() + uint64_t(member.fields.compressed_size);
  if (w.volume_size && Room(w, 0) < int64_t(size) && w.members_in_volume > 0 && !NextVolume(w))
    return false;
  if (Room(w, 0) < int64_t(size)) {
    w.error = member.name + " does not fit into a volume";
    return false;
  }
  if (!Write(w, member.record.data(), member.record.size())) return false;
  std::vector<uint8_t> buffer(65536);
  uint32_t left = member.fields.compressed_size;
  uint32_t at = member.data_position;
  while (left > 0) {
    size_t n = std::min<size_t>(left, buffer.size());
    if (!ReadAt(source, at, buffer.data(), n)) {
      w.error = "can't read " + member.name + " from the old archive";
      return false;
    }
    if (!Write(w, buffer.data(), n)) return false;
    at += uint32_t(n);
    left -= uint32_t(n);
  }
  ++w.members_in_volume;
  return true;
}

bool AddMember(ArchiveWriter& w, const NewMember& m) {
  std::span<const uint8_t> rest = m.data;
  uint32_t offset = 0;
  double ratio = 0.5;  // packed per original byte, learnt from the parts packed so far
  for (;;) {
    HeaderFields probe = m.fields;
    if (offset > 0) probe.first_header_size = kStandardFirstHeaderSize + 4;
    size_t header_size = BuildHeaderRecord(probe, m.name, "").size();
    if (header_size == 0) {
      w.error = m.name + ": name too long";
      return false;
    }
    int64_t room = Room(w, header_size);
    if (room < int64_t(std::min<size_t>(kMinPartRoom, rest.size()))) {
      if (w.members_in_volume == 0) {
        w.error = "volume size too small for " + m.name;
        return false;
      }
      if (!NextVolume(w)) return false;
      continue;
    }
    // Everything that is left, when it fits.
    size_t take = rest.size();
    if (room != INT64_MAX && double(rest.size()) * ratio > double(room))
      take = std::max<size_t>(1, size_t(double(room) / ratio * 0.97));
    Part part;
    for (int attempt = 0;; ++attempt) {
      take = std::min(take, rest.size());
      part = PackPart(rest.first(take), m);
      if (part.method == 0) {
        // Stored bytes fill the room to the byte.
        take = std::min(rest.size(), size_t(std::min<int64_t>(room, int64_t(SIZE_MAX / 2))));
        part.bytes.assign(rest.begin(), rest.begin() + long(take));
        break;
      }
      if (int64_t(part.bytes.size()) <= room) break;
      ratio = std::max(ratio, double(part.bytes.size()) / double(take));
      if (attempt == 8) {
        // Packing keeps missing the room: store this part, which fits to the byte.
        take = std::min(size_t(room), rest.size());
        part.method = 0;
        part.bytes.assign(rest.begin(), rest.begin() + long(take));
        break;
      }
      take = std::max<size_t>(
          1, size_t(double(take) * double(room) / double(part.bytes.size()) * 0.97));
    }
    if (take > 0 && take < rest.size() && part.bytes.size() > 0)
      ratio = double(part.bytes.size()) / double(take);
    bool continues = take < rest.size();
    if (!WritePart(w, m, rest.first(take), offset, continues, std::move(part))) return false;
    if (!continues) return true;
    rest = rest.subspan(take);
    offset += uint32_t(take);
    if (!NextVolume(w)) return false;
  }
}

namespace {

// Puts the completed header over the open one at position (the file position of the id
// bytes); the record has the same length, so nothing behind it moves.
bool RewriteHeader(ArchiveWriter& w, uint32_t position, const std::vector<uint8_t>& record) {
  uint32_t at = 0, end = 0;
  size_t done = 0;
  bool ok = dos::SeekFile(w.out, 0, dos::SeekFrom::kCurrent, &end) == dos::kOk &&
            dos::SeekFile(w.out, position, dos::SeekFrom::kStart, &at) == dos::kOk &&
            dos::WriteFile(w.out, record.data(), record.size(), &done) == dos::kOk &&
            done == record.size() &&
            dos::SeekFile(w.out, end, dos::SeekFrom::kStart, &at) == dos::kOk;
  if (!ok) w.error = "can't write " + w.final_paths.back() + ", disk is full?";
  return ok;
}

}  // namespace

bool AddStreamedMember(ArchiveWriter& w, const NewMember& m, MemberSource& source) {
  constexpr size_t kPiece = 65536;
  std::vector<uint8_t> buffer(kPiece);
  size_t held = 0;   // bytes read ahead into buffer and not yet written
  bool ended = false;
  // Fills the buffer as far as it goes; false on a read error.
  auto fill = [&]() {
    while (!ended && held < kPiece) {
      long got = source.Read(buffer.data() + held, kPiece - held);
      if (got < 0) {
        w.error = "can't read " + m.name;
        return false;
      }
      if (got == 0) ended = true;
      held += size_t(got);
    }
    return true;
  };
  if (!fill()) return false;
  uint32_t offset = 0;
  for (;;) {
    std::vector<uint8_t> record =
        BuildHeaderRecord(PartFields(m, kMethodStored, offset, 0, 0, 0, false), m.name, "");
    if (record.empty()) {
      w.error = m.name + ": name too long";
      return false;
    }
    int64_t room = Room(w, record.size());
    if (room < int64_t(std::min<size_t>(kMinPartRoom, held))) {
      if (w.members_in_volume == 0) {
        w.error = "volume size too small for " + m.name;
        return false;
      }
      if (!NextVolume(w)) return false;
      continue;
    }
    const uint32_t header_at = w.written;  // also the file position: volumes start at 0
    if (!Write(w, record.data(), record.size())) return false;
    ++w.members_in_volume;
    uint32_t crc = kCrc32Preset;
    uint64_t size = 0;
    size_t key_position = 0;  // every part starts at the key's first byte
    while (held > 0 && int64_t(size) < room) {
      size_t n = size_t(std::min<int64_t>(int64_t(held), room - int64_t(size)));
      crc = Crc32Update(crc, buffer.data(), n);
      if (m.key_length) ApplyKey(m.key, m.key_length, &key_position, buffer.data(), n);
      if (!Write(w, buffer.data(), n)) return false;
      size += n;
      std::copy(buffer.begin() + long(n), buffer.begin() + long(held), buffer.begin());
      held -= n;
      if (!fill()) return false;
    }
    bool continues = held > 0;
    record = BuildHeaderRecord(
        PartFields(m, kMethodStored, offset, uint32_t(size), uint32_t(size), ~crc, continues),
        m.name, "");
    if (!RewriteHeader(w, header_at, record)) return false;
    if (!continues) return true;
    if (uint64_t(offset) + size > 0xFFFFFFFFu) {
      w.error = m.name + " is larger than 4 GiB";
      return false;
    }
    offset += uint32_t(size);
    if (!NextVolume(w)) return false;
  }
}

bool FinishArchive(ArchiveWriter& w) {
  if (!CloseVolume(w)) return false;
  // A set that came out as one volume is a plain archive.
  if (w.volume_size && w.temp_paths.size() == 1) {
    std::vector<uint8_t> record = MainRecord(w, false);
    dos::Handle h;
    if (dos::OpenFile(w.temp_paths[0], dos::Access::kReadWrite, &h) != dos::kOk) {
      w.error = "can't rewrite " + w.first_name;
      return false;
    }
    w.out = h;
    w.written = 0;
    bool ok = Write(w, record.data(), record.size());
    dos::CloseFile(h);
    w.out = dos::kNoHandle;
    if (!ok) return false;
  }
  // A further volume under the next name would be taken for a part of this set.
  if (w.volume_size && w.temp_paths.size() > 1) {
    std::string after = NextVolumeName(w.final_paths.back());
    if (PathExists(after)) {
      w.error = after + " exists and would be read as a further volume of this set; remove it";
      return false;
    }
  }
  for (size_t i = 0; i < w.temp_paths.size(); ++i) {
    if (!ReplaceWithTemp(w.temp_paths[i], w.final_paths[i])) {
      w.error = "can't rename the temporary file to " + w.final_paths[i];
      return false;
    }
    w.dialogs->RemoveCleanup(w.temp_paths[i]);
    platform::ForgetTemporaryFile(w.cleanup_tokens[i]);
    w.cleanup_tokens[i] = -1;
  }
  w.temp_paths.clear();
  w.cleanup_tokens.clear();
  return true;
}

void AbandonArchive(ArchiveWriter& w) {
  if (w.out != dos::kNoHandle) dos::CloseFile(w.out);
  w.out = dos::kNoHandle;
  for (size_t i = 0; i < w.temp_paths.size(); ++i) {
    dos::DeleteFile(w.temp_paths[i]);
    w.dialogs->RemoveCleanup(w.temp_paths[i]);
    platform::ForgetTemporaryFile(w.cleanup_tokens[i]);
  }
  w.temp_paths.clear();
  w.cleanup_tokens.clear();
}

}  // namespace kez::archiver
