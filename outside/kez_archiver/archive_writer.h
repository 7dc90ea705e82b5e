// Writing an archive, or a set of volumes of at most a given size, into temporary files
// that take their final names only when everything has been written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archive/format.h"
#include "outside/kez_archiver/archive_scan.h"
#include "outside/kez_archiver/console_dialogs.h"

namespace kez::archiver {

// A new member's data and how to pack it.
struct NewMember {
  HeaderFields fields;  // type, date, attributes, flags 0x01 when garbled
  std::string name;     // stored name
  std::span<const uint8_t> data;
  int method = 1;
  bool may_store = true;         // store (method 0) when packing does not pay
  const uint8_t* key = nullptr;  // garbling key (password bytes plus the modifier)
  size_t key_length = 0;
};

// Where the bytes of a member that is stored as it is come from, piece by piece, so that a
// file of any size passes through a small buffer.
class MemberSource {
 public:
  virtual ~MemberSource() = default;
  // Up to n bytes into out; 0 at the end; -1 when reading failed.
  virtual long Read(uint8_t* out, size_t n) = 0;
};

struct ArchiveWriter {
  std::string first_name;    // the archive's final name; the volumes follow by name
  uint32_t volume_size = 0;  // 0: one archive without a size limit
  HeaderFields main_fields;  // main header; flag 0x04 is set for a volume set
  std::string main_name;
  std::string comment;
  ConsoleDialogs* dialogs = nullptr;

  // Internal state.
  std::vector<std::string> temp_paths;
  std::vector<int> cleanup_tokens;  // of the temporary files, with the signal cleanup
  std::vector<std::string> final_paths;
  dos::Handle out = dos::kNoHandle;
  uint32_t written = 0;  // bytes in the current volume
  uint32_t members_in_volume = 0;
  std::string error;
};

// Creates the first (temporary) volume and writes its main header.
bool StartArchive(ArchiveWriter& w);
// Copies a member of an existing archive unchanged: its header record and its data.
bool CopyMember(ArchiveWriter& w, const StoredHeader& member, dos::Handle source);
// Packs and writes a new member; in a volume set it is split where a volume is full.
bool AddMember(ArchiveWriter& w, const NewMember& member);
// Writes a member stored as it is (method 0), its bytes read from source as they are
// written; in a volume set it is split where a volume is full. Each part's header is
// written first with its sizes and CRC open and completed once the part's bytes are out.
bool AddStreamedMember(ArchiveWriter& w, const NewMember& member, MemberSource& source);
// Ends every volume with the end marker and gives them their final names.
bool FinishArchive(ArchiveWriter& w);
// Closes and deletes the temporary files after a failure.
void AbandonArchive(ArchiveWriter& w);

// The compressed form of data by method (0 stores it as it is).
std::vector<uint8_t> Pack(std::span<const uint8_t> data, int method);

}  // namespace kez::archiver
