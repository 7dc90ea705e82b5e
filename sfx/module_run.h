// One run of a self-extracting module (or of ZU on one archive): the switches of the command
// line, and the walk over the archive that extracts, lists or tests its members.
#pragma once

#include <cstdint>

#include "sfx/archive_walk.h"
#include "sfx/module_output.h"
#include "sfx/name_match.h"

namespace sfx {

// What a module or ZU is; features come with the level.
enum ProgramLevel { kNib = 1, kMote = 2, kSpeck = 3, kElfin = 4, kMidge = 5, kZu = 9 };

// Switch flags.
inline constexpr uint16_t kFlagNotOlder = 0x0002;   // existing file not older: skip
inline constexpr uint16_t kFlagOlder = 0x0001;      // existing file older: skip
inline constexpr uint16_t kFlagMissing = 0x0004;    // missing file: skip
inline constexpr uint16_t kFlagNoPath = 0x0008;     // E
inline constexpr uint16_t kFlagTest = 0x0010;       // T
inline constexpr uint16_t kFlagList = 0x0020;       // L
inline constexpr uint16_t kFlagVerbose = 0x0040;    // with L: V
inline constexpr uint16_t kFlagYes = 0x0100;        // Y
inline constexpr uint16_t kFlagNoDates = 0x0200;    // C
inline constexpr uint16_t kFlagNoMark = 0x0400;     // I
inline constexpr uint16_t kFlagPath = 0x0800;       // P
inline constexpr uint16_t kFlagPassword = 0x1000;   // G
inline constexpr uint16_t kFlag16Bit = 0x2000;      // 3
inline constexpr uint16_t kFlagNextVolume = 0x4000; // set after a change of volume
inline constexpr uint16_t kFlagSfx = 0x8000;        // ZU: an SFX command

// The flag bits of a switch letter (upper case); -1 for a letter that is no switch at
// this level. X gives 0.
int SwitchFlags(char letter, int level);

// The volume names of a set: the first and K01 to K99, K00.
inline constexpr int kMaxVolumes = 101;
// Continued parts without data in a row that a set may hold before it is taken for one
// that goes round without end.
inline constexpr int kMaxEmptyParts = 8;

struct SfxRun {
  uint16_t flags = 0;
  const char* destination = "";
  char** patterns = nullptr;
  int pattern_count = 0;
  const char* password = "";
  char volume[4096] = {};  // host path of the archive file being read
  ArchiveInput in;
  MemberHeader header;
  // List totals.
  uint32_t files = 0;
  uint64_t original_total = 0, compressed_total = 0;
  // A member continued on the next volume stays in its temporary file until its last part.
  OutputTarget target;
  bool pending = false;
  char pending_name[kez::kMaxBasicHeaderSize + 1] = {};
  // A member was passed over because its name was unsafe: the run ends with exit code 1.
  bool refused = false;
  // Members wanted but not written (kSkip bits): the exit code tells.
  int skipped = 0;
  // One byte per pattern, set when it matched a member (nullptr: not checked).
  char* pattern_matched = nullptr;
  // The volumes read so far, by file identity: a set whose names come round (K99 is
  // followed by K00, and K01 again) would be read for ever. 101 names exist in all.
  struct VolumeId {
    uint64_t device, inode;
  } volumes_seen[kMaxVolumes];
  int volume_count = 0;
  // Continued parts in a row that held no data.
  int empty_parts = 0;
};

inline constexpr int kSkipByAnswer = 1;  // an answer N (overwrite, directory, next volume)
inline constexpr int kSkipOther = 2;     // garbled without password, a part left incomplete
// ZU's code for a file an answer N left as it was (the modules say 1).
inline constexpr int kExitLeftAsItWas = 7;
// Patterns were named and one of them matched no member.
inline constexpr int kExitNothingMatched = 11;

// Runs over the archive from the main header at the input's position; returns the exit
// code (ZU's codes in ZU). The engine is built into each program with KEZ_SFX_LEVEL set to
// the program's level.
int RunArchive(SfxRun& run);

// Turns the patterns of the command line into the code page of the names and makes room to
// mark which of them matched. Returns 0, or the exit code after naming a pattern that no
// name can match (a character without a form in the code page).
int PreparePatterns(SfxRun& run);

// Opens the next volume of the set (own name, extension counted up) and starts the input at
// its beginning. kVolumeMissing when it does not open, kVolumeRepeated when it is a volume
// that was read before.
enum VolumeOpened { kVolumeOpened = 0, kVolumeMissing = 1, kVolumeRepeated = 2 };
int OpenNextVolume(SfxRun& run);

// A word of the command line that begins with "/" is a host path, not a switch, when its
// first component is a directory of the host ("/srv/out/"); "/gpass/word" stays a switch.
bool IsHostPath(const char* word);

}  // namespace sfx
