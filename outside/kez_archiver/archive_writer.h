// Writing an archive, or a set of volumes of at most a given size, into temporary files
// that take their final names only when everything has been written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"
#include "outside/kez_archiver/archive_scan.h"
#include "outside/kez_archiver/console_dialogs.h"
#include "outside/kez_archiver/encode_pool.h"

namespace kez::archiver {

// The format's positions are 32-bit: no archive, volume or input may pass 4 GiB - 1.
inline constexpr uint64_t kMaxArchiveSize = 0xFFFFFFFFu;

// A new member: its header and how to pack it.
struct NewMember {
  HeaderFields fields;  // type, date, attributes, flags 0x01 when garbled
  std::string name;     // stored name
  int method = 1;
  bool may_store = true;         // store (method 0) when packing does not pay
  const uint8_t* key = nullptr;  // garbling key (password bytes plus the modifier)
  size_t key_length = 0;
};

// Where the bytes of a member come from, piece by piece, so that a file of any size passes
// through a buffer of one packing chunk.
class MemberSource {
 public:
  virtual ~MemberSource() = default;
  // Up to n bytes into out; 0 at the end; -1 when reading failed.
  virtual long Read(uint8_t* out, size_t n) = 0;
  // Goes back (or on) to the byte at position of what Read gives, for a part that is
  // stored after all because packing did not pay. False when the source cannot.
  virtual bool Restart(uint64_t /*position*/) { return false; }
};

// Input packed in chunks of this size (the test setting KEZ_PACK_CHUNK may change it):
// memory stays about one chunk and the encoder's work memory whatever the input's size,
// and the cost in size is a fraction of a percent.
inline constexpr size_t kDefaultPackChunk = size_t(4) << 20;

struct ArchiveWriter {
  std::string first_name;    // the archive's final name; the volumes follow by name
  uint32_t volume_size = 0;  // 0: one archive without a size limit
  HeaderFields main_fields;  // main header; flag 0x04 is set for a volume set
  std::string main_name;
  std::string comment;
  ConsoleDialogs* dialogs = nullptr;
  size_t pack_chunk = kDefaultPackChunk;
  // Where chunks are encoded: null, on the program's thread as they are written; else a
  // member's next chunks are read and encoded on the pool while the one before is written.
  EncodePool* pool = nullptr;

  // Internal state.
  std::vector<std::string> temp_paths;
  std::vector<int> cleanup_tokens;  // of the temporary files, with the signal cleanup
  std::vector<std::string> final_paths;
  dos::Handle out = dos::kNoHandle;
  uint32_t written = 0;  // bytes in the current volume
  uint32_t members_in_volume = 0;
  std::vector<uint8_t> read_ahead;  // the input of a member not written yet
  std::string error;
};

// Creates the first (temporary) volume and writes its main header.
bool StartArchive(ArchiveWriter& w);
// Copies a member of an existing archive unchanged: its header record and its data.
bool CopyMember(ArchiveWriter& w, const StoredHeader& member, dos::Handle source);
// Writes a new member, its bytes read from source as they are packed (in chunks encoded on
// their own and joined bit to bit into one stream) or stored (method 0); in a volume set it
// is split where a volume is full. Each part's header is written first with its sizes and
// CRC open and completed once the part's bytes are out. A part that packing does not make
// smaller is written again stored, when the member may be stored and the source can go back.
// Each chunk is encoded with the part's input before it as history. first, when given and
// valid, is the encoding of the member's whole input (at most one chunk), made beforehand.
// Throws std::bad_alloc when there is no memory for a chunk or the encoder.
bool AddStreamedMember(ArchiveWriter& w, const NewMember& member, MemberSource& source,
                       PieceJob* first = nullptr);
// Ends every volume with the end marker and gives them their final names.
bool FinishArchive(ArchiveWriter& w);
// Closes and deletes the temporary files after a failure.
void AbandonArchive(ArchiveWriter& w);

}  // namespace kez::archiver
