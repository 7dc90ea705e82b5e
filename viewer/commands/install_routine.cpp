/*
 * Asks for the name of an installation routine file, reads it whole and accepts it only if its
 * signature, sizes, tag and CRC agree. The reader limits how much it takes in, the parser checks
 * the bytes and fills the caller's routine, and the dialog function joins the two and reports
 * whether the routine was taken, refused or the prompt was left.
 */
#include "viewer/commands/install_routine.h"

#include <cstring>

#include "archive/format.h"
#include "codec/crc32.h"
#include "platform/dos_files.h"
#include "platform/paths.h"
#include "sfx/image_facts.h"

namespace kez {
namespace {

constexpr char kSignature[4] = {'M', 'S', 'F', 'X'};
constexpr size_t kBlockOffset = 4 + kRoutineFactsSize;
// The block's frame around the D packed bytes: size word, tag, CRC-32.
constexpr size_t kBlockFrame = 2 + sizeof sfx::kSfxTag + 4;
// A routine file is never larger than its header, facts and a block of 16-bit size.
constexpr size_t kLargestFile = kBlockOffset + 2 + 0xFFFF + 4;

// The whole file, or nothing when it does not open or is larger than a routine can be.
bool ReadWhole(const std::string& path, std::vector<uint8_t>* out) {
  dos::Handle file = dos::kNoHandle;
  if (dos::OpenFile(path, dos::Access::kRead, &file) != dos::kOk) return false;
  out->clear();
  uint8_t piece[4096];
  bool ok = true;
  for (;;) {
    size_t got = 0;
    if (dos::ReadFile(file, piece, sizeof piece, &got) != dos::kOk) ok = false;
    // A read of zero bytes is the end of the file. Errors leave by the same break, so the handle
    // is closed on every path after a successful open.
    if (!ok || got == 0) break;
    out->insert(out->end(), piece, piece + got);
    // Checked after each piece, so a huge file is given up at most one piece beyond the limit.
    if (out->size() > kLargestFile) {
      ok = false;
      break;
    }
  }
  dos::CloseFile(file);
  return ok;
}

}  // namespace

bool ParseInstallRoutine(const std::vector<uint8_t>& file, InstallRoutine* routine) {
  // The minimum size comes first because the reads below use fixed offsets up to the block's size
  // word.
  if (file.size() < kBlockOffset + kBlockFrame ||
      std::memcmp(file.data(), kSignature, sizeof kSignature) != 0)
    return false;
  const uint8_t* facts = file.data() + 4;
  const size_t packed = Get16(facts + 2);
  const uint8_t* block = file.data() + kBlockOffset;
  // The block's size word counts the tag and the packed bytes, but neither itself nor the CRC; the
  // CRC covers the same range.
  const size_t data_size = sizeof sfx::kSfxTag + packed;
  // The exact size is compared first; only then do the tag, the CRC range and the stored CRC
  // surely lie inside the file.
  if (file.size() != kBlockOffset + kBlockFrame + packed || Get16(block) != data_size ||
      std::memcmp(block + 2, sfx::kSfxTag, sizeof sfx::kSfxTag) != 0 ||
      Crc32(block + 2, data_size) != Get32(block + 2 + data_size))
    return false;
  // Written only after every check, so a refused file leaves the caller's routine as it was. The
  // block keeps its size word, tag and CRC.
  std::memcpy(routine->facts, facts, kRoutineFactsSize);
  routine->block.assign(block, file.data() + file.size());
  return true;
}

RoutineResult AskInstallRoutine(UserDialogs& dialogs, ReaderPanel& panel, InstallRoutine* routine) {
  std::string name;
  if (dialogs.PathEditor(5, "EXKEZ Midge SFX",
                         {"Enter name of the Installation routine (created by MIDGESFX.EXE)"}, 68,
                         &name) != 0)
    return RoutineResult::kEscaped;
  panel.Redraw();
  std::vector<uint8_t> file;
  // A file that cannot be read and one that fails the checks end in the same box.
  if (ReadWhole(paths::TypedPath(name), &file) && ParseInstallRoutine(file, routine))
    return RoutineResult::kTaken;
  dialogs.MessageBox(
      5, "Make SFX",
      {"Cannot open Installation routine file", "or it isn't created by MIDGESFX.EXE"}, {"Cancel"},
      1, 1);
  return RoutineResult::kRefused;
}

}  // namespace kez
