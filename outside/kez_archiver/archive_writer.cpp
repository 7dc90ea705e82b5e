#include "outside/kez_archiver/archive_writer.h"

#include <algorithm>
#include <deque>
#include <memory>

#include "codec/crc32.h"
#include "archive/decoding.h"
#include "codec/chunked_encoder.h"
#include "outside/kez_archiver/safe_files.h"
#include "platform/exit_cleanup.h"

namespace kez::archiver {
namespace {

// A part of a member is started in a volume only when at least this much room is left for
// its data; otherwise the member begins in the next volume.
constexpr uint32_t kMinPartRoom = 256;
// KEZ, then K01 to K99.
constexpr size_t kMaxVolumes = 100;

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

}  // namespace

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

// Cuts the current volume back to position, for a part that is written again.
bool CutBack(ArchiveWriter& w, uint32_t position) {
  uint32_t at = 0;
  size_t done = 0;
  bool ok = dos::SeekFile(w.out, position, dos::SeekFrom::kStart, &at) == dos::kOk &&
            dos::WriteFile(w.out, nullptr, 0, &done) == dos::kOk;  // 0 bytes cut the file
  if (!ok) w.error = "can't write " + w.final_paths.back();
  w.written = position;
  return ok;
}

// The member's input read ahead into the writer's buffer: the bytes held wait to be written.
// With a pool, the chunks after the one held are read too and handed to the pool, each
// with the input before it as history, so that they are encoded while this one is written.
struct ReadAhead {
  ReadAhead(ArchiveWriter& w, const NewMember& m, MemberSource& source, size_t capacity,
            bool look_ahead)
      : w(w), m(m), source(source), buffer(w.read_ahead), capacity(capacity),
        look_ahead(look_ahead && w.pool != nullptr) {
    if (buffer.size() < capacity) buffer.resize(capacity);
  }
  ArchiveWriter& w;
  const NewMember& m;
  MemberSource& source;
  std::vector<uint8_t>& buffer;
  size_t capacity;
  size_t held = 0;
  bool ended = false;
  // The part's input before the bytes held, its last kPieceHistory bytes.
  std::vector<uint8_t> history;
  // The encoding of the bytes held when it was started before they were held.
  PieceJob current;

  // Chunks read beyond the one held, in order, each with its encoding under way.
  struct Ahead {
    std::shared_ptr<const std::vector<uint8_t>> data;
    PieceJob job;
    uint64_t start = 0;         // its first byte's place in the input
    size_t history_size = 0;    // the bytes before it that its encoding was given
  };
  bool look_ahead;
  std::deque<Ahead> ahead;
  std::vector<uint8_t> read_tail;  // the last kPieceHistory bytes read in this part
  uint64_t dropped = 0;   // input bytes written (or restarted at)
  uint64_t read_end = 0;  // input bytes read into chunks ahead

  // Reads the next chunk when nothing is held, until the buffer is full or the input ends;
  // false on a read error. The rest of a chunk that a volume cut stays a piece of its own,
  // so that the chunks keep their places in the input whether or not they were read ahead.
  bool Fill() {
    if (look_ahead) return FillAhead();
    if (held > 0) return true;
    while (!ended && held < capacity) {
      long got = source.Read(buffer.data() + held, capacity - held);
      if (got < 0) return Failed();
      if (got == 0) ended = true;
      held += size_t(got);
    }
    return true;
  }
  // The encoding of the bytes held: the one under way, or made now.
  EncodedPiece Piece() {
    if (current.Valid()) return current.Take();
    return EncodePiece(std::span(buffer.data(), held), m.method, history);
  }
  // The first n bytes held are written.
  void Drop(size_t n) {
    dropped += n;
    KeepHistory(history, std::span(buffer.data(), n));
    std::copy(buffer.begin() + long(n), buffer.begin() + long(held), buffer.begin());
    held -= n;
    current = PieceJob();
  }
  // A new part begins: its matches cannot reach into the part before.
  void NewPart() {
    history.clear();
    if (look_ahead) RebaseAhead(dropped);
  }
  // Back to the byte at position of the input, with nothing held; false (and nothing
  // changed) when the source cannot go back.
  bool Restart(uint64_t position) {
    if (!source.Restart(position)) return false;
    held = 0;
    ended = false;
    dropped = read_end = position;
    history.clear();
    current = PieceJob();
    ahead.clear();
    read_tail.clear();
    look_ahead = false;  // the part is stored from here on
    return true;
  }

 private:
  bool Failed() {
    w.error = "can't read " + m.name;
    return false;
  }
  static void KeepHistory(std::vector<uint8_t>& kept, std::span<const uint8_t> more) {
    if (more.size() >= kPieceHistory) {
      kept.assign(more.end() - long(kPieceHistory), more.end());
      return;
    }
    kept.insert(kept.end(), more.begin(), more.end());
    if (kept.size() > kPieceHistory) kept.erase(kept.begin(), kept.end() - long(kPieceHistory));
  }
  // The chunks ahead whose history reaches back before the new part (beginning at part_start
  // in the input) are encoded again with the part's own bytes before them, as they would be
  // had they not been read ahead.
  void RebaseAhead(uint64_t part_start) {
    std::vector<uint8_t> before(buffer.begin(), buffer.begin() + long(held));
    for (Ahead& a : ahead) {
      if (a.start - a.history_size < part_start) {
        const size_t keep = size_t(std::min<uint64_t>(kPieceHistory, a.start - part_start));
        a.history_size = keep;
        a.job = w.pool->Submit(a.data, std::vector<uint8_t>(before.end() - long(keep), before.end()),
                               m.method);
      }
      KeepHistory(before, *a.data);
    }
    const size_t keep = size_t(std::min<uint64_t>(read_tail.size(), read_end - part_start));
    read_tail.erase(read_tail.begin(), read_tail.end() - long(keep));
  }
  // Keeps as many chunks under way as the pool has threads, then holds the first of them.
  bool FillAhead() {
    while (!ended && ahead.size() < w.pool->threads()) {
      auto chunk = std::make_shared<std::vector<uint8_t>>(capacity);
      size_t got_total = 0;
      while (got_total < capacity) {
        long got = source.Read(chunk->data() + got_total, capacity - got_total);
        if (got < 0) return Failed();
        if (got == 0) {
          ended = true;
          break;
        }
        got_total += size_t(got);
      }
      if (got_total == 0) break;
      chunk->resize(got_total);
      PieceJob job = w.pool->Submit(chunk, read_tail, m.method);
      Ahead next{chunk, std::move(job), read_end, read_tail.size()};
      KeepHistory(read_tail, *chunk);
      read_end += got_total;
      ahead.push_back(std::move(next));
    }
    if (held == 0 && !ahead.empty()) {
      const std::vector<uint8_t>& data = *ahead.front().data;
      std::copy(data.begin(), data.end(), buffer.begin());
      held = data.size();
      current = std::move(ahead.front().job);
      ahead.pop_front();
    }
    return true;
  }
};

// A part of a member being written: its header stands open in the volume, its data follows.
struct OpenPart {
  uint32_t header_at = 0;  // also the file position: volumes start at 0
  uint32_t data_at = 0;
  int64_t room = 0;        // for its data
  uint8_t method = 0;
  uint32_t size = 0;       // original bytes in it
  uint32_t crc = kCrc32Preset;
  size_t key_position = 0;  // every part starts at the key's first byte

  // Writes data bytes of the part, garbled when the member is; the bytes are changed.
  bool WriteData(ArchiveWriter& w, const NewMember& m, uint8_t* data, size_t n) {
    if (m.key_length) ApplyKey(m.key, m.key_length, &key_position, data, n);
    return Write(w, data, n);
  }
  // The part's original bytes, for its CRC.
  void Took(const uint8_t* data, size_t n) {
    crc = Crc32Update(crc, data, n);
    size += uint32_t(n);
  }
};

// Stored data: the bytes held, as far as the room goes.
bool StoreData(ArchiveWriter& w, const NewMember& m, ReadAhead& in, OpenPart& part) {
  part.method = kMethodStored;
  while (in.held > 0 && int64_t(part.size) < part.room) {
    size_t n = size_t(std::min<int64_t>(int64_t(in.held), part.room - int64_t(part.size)));
    part.Took(in.buffer.data(), n);
    if (!part.WriteData(w, m, in.buffer.data(), n)) return false;
    in.Drop(n);
    if (!in.Fill()) return false;
  }
  return true;
}

// The longest start of the chunk held (shorter than it) whose stream fits into free_bits,
// found from the chunk's own packing ratio in a few tries; its piece in *piece. 0 when none
// was found.
size_t FittingStart(const NewMember& m, const ReadAhead& in, const EncodedPiece& whole,
                    uint64_t free_bits, EncodedPiece* piece) {
  double bits_per_byte = double(whole.bit_length) / double(in.held);
  size_t take = size_t(double(free_bits) / bits_per_byte * 0.97);
  for (int attempt = 0; attempt < 8 && take > 0; ++attempt) {
    take = std::min(take, in.held - 1);
    *piece = EncodePiece(std::span(in.buffer.data(), take), m.method, in.history);
    if (piece->bit_length <= free_bits) return take;
    take = size_t(double(take) * double(free_bits) / double(piece->bit_length) * 0.97);
  }
  return 0;
}

// Packed data: chunk by chunk, each encoded on its own and joined to the part's stream,
// while the room holds them; where the room ends inside a chunk, the start of it that fits
// ends the part and the rest begins the next one.
bool PackData(ArchiveWriter& w, const NewMember& m, ReadAhead& in, OpenPart& part) {
  part.method = uint8_t(m.method);
  const uint64_t room_bits =
      part.room >= int64_t(UINT64_MAX / 16) ? UINT64_MAX : uint64_t(part.room) * 8;
  PieceJoiner joiner;
  auto write_ready = [&] {
    std::vector<uint8_t> ready = joiner.TakeBytes();
    return part.WriteData(w, m, ready.data(), ready.size());
  };
  while (in.held > 0) {
    size_t take = in.held;
    EncodedPiece piece = in.Piece();
    const uint64_t free_bits = room_bits - joiner.BitLength();
    if (piece.bit_length > free_bits) take = FittingStart(m, in, piece, free_bits, &piece);
    if (take == 0) break;
    part.Took(in.buffer.data(), take);
    joiner.Append(std::move(piece));
    if (!write_ready()) return false;
    in.Drop(take);
    if (in.held > 0) break;  // the room ended inside the chunk
    if (!in.Fill()) return false;
  }
  joiner.Finish();
  return write_ready();
}

}  // namespace

bool AddStreamedMember(ArchiveWriter& w, const NewMember& m, MemberSource& source,
                       PieceJob* first) {
  constexpr size_t kStoredPiece = 65536;
  const bool stored = m.method == kMethodStored;
  const bool look_ahead = !stored && !(first && first->Valid());
  ReadAhead in(w, m, source, stored ? kStoredPiece : w.pack_chunk, look_ahead);
  if (!in.Fill()) return false;
  if (first && first->Valid()) in.current = std::move(*first);
  uint32_t offset = 0;
  for (;;) {
    in.NewPart();
    std::vector<uint8_t> record =
        BuildHeaderRecord(PartFields(m, uint8_t(m.method), offset, 0, 0, 0, false), m.name, "");
    if (record.empty()) {
      w.error = m.name + ": name too long";
      return false;
    }
    OpenPart part;
    part.room = Room(w, record.size());
    if (part.room < int64_t(std::min<size_t>(kMinPartRoom, in.held))) {
      if (w.members_in_volume == 0) {
        w.error = "volume size too small for " + m.name;
        return false;
      }
      if (!NextVolume(w)) return false;
      continue;
    }
    part.header_at = w.written;
    if (!Write(w, record.data(), record.size())) return false;
    part.data_at = w.written;
    ++w.members_in_volume;
    if (m.method == kMethodStored || in.held == 0) {
      if (!StoreData(w, m, in, part)) return false;
    } else {
      if (!PackData(w, m, in, part)) return false;
      const uint32_t packed = w.written - part.data_at;
      if (part.size == 0) {
        // Not even a start of the chunk fitted: the room takes it stored, to the byte.
        part = OpenPart{part.header_at, part.data_at, part.room};
        if (!StoreData(w, m, in, part)) return false;
      } else if (m.may_store && packed >= part.size && in.Restart(offset)) {
        // Packing did not pay: the part again, stored.
        part = OpenPart{part.header_at, part.data_at, part.room};
        if (!CutBack(w, part.data_at) || !in.Fill() || !StoreData(w, m, in, part)) return false;
      } else if (!in.Fill()) {
        return false;
      }
    }
    const uint32_t packed = w.written - part.data_at;
    bool continues = in.held > 0;
    record = BuildHeaderRecord(
        PartFields(m, part.method, offset, part.size, packed, ~part.crc, continues), m.name, "");
    if (!RewriteHeader(w, part.header_at, record)) return false;
    if (!continues) return true;
    if (uint64_t(offset) + part.size > 0xFFFFFFFFu) {
      w.error = m.name + " is larger than 4 GiB";
      return false;
    }
    offset += part.size;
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
