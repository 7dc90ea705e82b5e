#include "viewer/commands/sfx_module.h"

#include <cstdio>
#include <vector>

#include "archive/current_header.h"
#include "archive/decoding.h"
#include "codec/crc32.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "sfx_module_values.h"

namespace kez {
namespace {

constexpr const char* kModuleNames[kSfxModuleCount] = {"Nib", "Mote", "Speck", "Elfin", "Midge"};

const sfx::SfxModuleRow* Row(int module) {
  if (module < 1 || module > kSfxModuleCount) return nullptr;
  return &sfx::kSfxModuleTable[module - 1];
}

static_assert(sfx::kModuleCount == kSfxModuleCount);

// Where the block starts in the program file: it is the file's last bytes.
bool SeekToBlock(dos::Handle file, uint32_t offset) {
  uint64_t length = 0;
  if (dos::GetFileLength64(file, &length) != dos::kOk || length < sfx::kSfxBlockSize) return false;
  uint32_t position = 0;
  return dos::SeekFile(file, int64_t(length - sfx::kSfxBlockSize + offset), dos::SeekFrom::kStart,
                       &position) == dos::kOk;
}

// The packed stream as it stands in the file has the CRC-32 the build gave it: the decoder
// never looks at some bits of it (the last byte's padding), which must not change either.
bool PackedStreamIntact(dos::Handle file, int module) {
  const sfx::SfxModuleRow& row = sfx::kSfxModuleTable[module - 1];
  std::vector<uint8_t> packed(row.packed_size);
  size_t got = 0;
  uint32_t position = 0;
  return dos::ReadFile(file, packed.data(), packed.size(), &got) == dos::kOk &&
         got == packed.size() &&
         Crc32(packed.data(), packed.size()) == sfx::kSfxPackedCrc[module - 1] &&
         dos::SeekFile(file, -int64_t(got), dos::SeekFrom::kCurrent, &position) == dos::kOk;
}

}  // namespace

std::string ModuleChooserLine(int module) {
  const sfx::SfxModuleRow* row = Row(module);
  if (!row) return std::string();
  char name[24];
  std::snprintf(name, sizeof name, " %s SFX", kModuleNames[module - 1]);
  char line[40];
  std::snprintf(line, sizeof line, "%-16s%5u B ", name, unsigned(row->unpacked_size));
  return line;
}

uint32_t ModuleSize(int module) {
  const sfx::SfxModuleRow* row = Row(module);
  return row ? row->unpacked_size : 0;
}

uint32_t ModuleRoutineFactsOffset(int module) {
  const sfx::SfxModuleRow* row = Row(module);
  return row ? row->install_facts_offset : 0;
}

ModuleLoad LoadModule(UserDialogs& dialogs, int module, uint8_t* buffer) {
  const sfx::SfxModuleRow* row = Row(module);
  if (!row) return ModuleLoad::kDamaged;
  dos::Handle own = dos::kNoHandle;
  if (dos::OpenFile(dos::ProgramPath(), dos::Access::kRead, &own) != dos::kOk)
    return ModuleLoad::kCannotOpen;
  if (!SeekToBlock(own, row->offset)) {
    dos::CloseFile(own);
    return ModuleLoad::kCannotOpen;
  }
  if (!PackedStreamIntact(own, module)) {
    dos::CloseFile(own);
    return ModuleLoad::kDamaged;
  }
  // The module's stream is taken as a member of method 1 whose data is the stream: the
  // decoder stops at the unpacked size, the CRC-32 is judged against the table's.
  HeaderFields& h = g_current_header.fields;
  h = HeaderFields{};
  h.method = kMethodMost;
  h.compressed_size = row->packed_size;
  h.original_size = row->unpacked_size;
  h.file_crc = row->crc;
  DecodingContext context;
  context.archive = own;
  context.mode = ExtractMode::kModuleLoad;
  context.crc = kCrc32Preset;
  context.garbled = false;
  context.work_block = buffer;
  context.work_block_size = kSfxBufferSize;
  context.dialogs = &dialogs;
  // A damaged block is this command's failure, not the end of the program.
  context.bad_table_ends_member = true;
  const int result = DecodeMember(context);
  dos::CloseFile(own);
  const bool whole = result == 0 && context.module_bytes == row->unpacked_size &&
                     ~context.crc == row->crc;
  return whole ? ModuleLoad::kLoaded : ModuleLoad::kDamaged;
}

}  // namespace kez
