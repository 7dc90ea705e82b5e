#include "sfx/module_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "archive/layout.h"
#include "platform/ascii_case.h"
#include "sfx/module_console.h"

namespace sfx {
namespace {

// The engine is built into each program with its level, so that a module carries only the
// features it offers.
constexpr int kLevel = KEZ_SFX_LEVEL;

using ascii::Upper;

// The output file of the member being extracted, or nothing while testing.
class MemberSink final : public DecodedSink {
 public:
  MemberSink(SfxRun& run, bool write) : run_(run), write_(write) {}
  int Take(const uint8_t* data, size_t n) override {
    if (write_) {
      if (run_.header.file_type == kez::kTypeText) {
        // Text members leave with bit 7 cleared.
        uint8_t piece[4096];
        while (n > 0) {
          size_t k = n < sizeof piece ? n : sizeof piece;
          for (size_t i = 0; i < k; ++i) piece[i] = data[i] & 0x7F;
          if (!WriteOutput(run_.target, piece, k)) return 1;
          data += k;
          n -= k;
        }
      } else if (!WriteOutput(run_.target, data, n)) {
        return 1;
      }
      // The mark tells of a written window: a test writes nothing.
      if (!(run_.flags & kFlagNoMark)) PrintProgressMark();
    }
    return 0;
  }

 private:
  SfxRun& run_;
  bool write_;
};

void HeaderError() { PrintFailure("\nHeader Error\a\n"); }

// A failure that ends the run, with the name of the file it concerns.
void NamedFailure(const char* text, const char* destination, const char* name) {
  PrintFailure(text);
  PrintHostText(destination, stderr);
  PrintArchiveText(name, false, stderr);
  PrintFailure("\n");
}

// Making a directory loses nothing: without a terminal the answer is Y.
bool AskDirectory(const char* shown) {
  Print("Create ");
  PrintArchiveText(shown, false);
  Print(" directory? ");
  return AskYesNo(true, true);
}

// With P the pattern's directory must be the member's stored directory.
// Every pattern that matches is marked, so that one that matches nothing can be named.
bool MemberMatches(SfxRun& run, const MemberHeader& h) {
  if (kLevel == kNib || run.pattern_count == 0) return true;
  bool matches = false;
  for (int i = 0; i < run.pattern_count; ++i) {
    const char* pattern = run.patterns[i];
    const char* pattern_name = pattern;
    for (const char* p = pattern; *p; ++p)
      if (*p == '\\' || *p == '/' || *p == ':') pattern_name = p + 1;
    if (run.flags & kFlagPath) {
      size_t dir_length = size_t(pattern_name - pattern);
      if (dir_length != size_t(h.name_part - h.name)) continue;
      bool same = true;
      for (size_t k = 0; k < dir_length && same; ++k) {
        char a = pattern[k] == '/' ? '\\' : Upper(pattern[k]);
        char b = h.name[k] == '/' ? '\\' : Upper(h.name[k]);
        same = a == b;
      }
      if (!same) continue;
    }
    if (NameMatches(pattern_name, h.name_part)) {
      matches = true;
      if (run.pattern_matched) run.pattern_matched[i] = 1;
    }
  }
  return matches;
}

void PrintRule() {
  Print(kLevel >= kElfin
            ? "------------------------------------------------------------------------------\n"
            : "---------------------------------------------------------------------------\n");
}

void PrintSizes(uint64_t original, uint64_t compressed) {
  // An empty member shows 1.000, which also avoids a division by zero.
  double ratio = original ? double(compressed) / double(original) : 1.0;
  printf("%10llu %10llu %5.3f", (unsigned long long)original, (unsigned long long)compressed,
         ratio);
}

void ListMember(SfxRun& run, const MemberHeader& h) {
  if ((run.flags & kFlagVerbose) == kFlagVerbose) {
    PrintArchiveText(h.name, false);
    Print("\n");
    if (*h.comment) {
      PrintArchiveText(h.comment, true);
      Print("\n");
    }
    Print("             ");
  } else {
    PrintArchiveText(h.name_part, false);
    for (size_t n = strlen(h.name_part); n < 13; ++n) putchar(' ');
  }
  PrintSizes(h.original_size, h.compressed_size);
  uint32_t t = h.date_time;
  char attributes[5] = "---W";
  if (h.attributes & 0x20) attributes[0] = 'A';
  if (h.attributes & 0x04) attributes[1] = 'S';
  if (h.attributes & 0x02) attributes[2] = 'H';
  if (h.attributes & 0x01) attributes[3] = 'R';
  printf(" %02u-%02u-%02u %02u:%02u:%02u %08X %s %c%c%c%c%c", ((t >> 25) + 80) % 100,
         (t >> 21) & 15, (t >> 16) & 31, (t >> 11) & 31, (t >> 5) & 63, (t & 31) * 2,
         h.file_crc, attributes, h.flags & kez::kFlagBackup ? '*' : ' ',
         h.file_type < 5 ? "BT?DV"[h.file_type] : '?', h.name_part != h.name ? '+' : ' ',
         '0' + (h.method % 10), h.flags & kez::kFlagGarbled ? 'G' : ' ');
  if (kLevel >= kElfin) printf("%c%c", h.flags & kez::kFlagVolume ? 'V' : ' ',
                               h.flags & kez::kFlagExtFile ? 'X' : ' ');
  Print("\n");
  run.files++;
  run.original_total += h.original_size;
  run.compressed_total += h.compressed_size;
}

void ListTotals(SfxRun& run) {
  PrintRule();
  char files[24];
  snprintf(files, sizeof files, "%u files", run.files);
  printf("%-13s", files);
  PrintSizes(run.original_total, run.compressed_total);
  Print("\n");
}

// Skips the member's data: 0 to go on, or 1 when it cannot (a header error ends the run).
int SkipData(SfxRun& run) {
  if (InputSkip(run.in, run.header.compressed_size)) return 0;
  HeaderError();
  return 1;
}

// A member passed over; unwanted: it was wanted but is not written (an answer N, no
// password, a part that cannot be completed), which the exit code reports. Returns as
// SkipData.
int Skipped(SfxRun& run, const char* why, bool unwanted = true) {
  if (unwanted) run.skipped |= kSkipOther;
  Print(why);
  Print("\n");
  return SkipData(run);
}

enum WriteVerdict { kLeaveBySwitch, kWrite, kLeaveByAnswer };

// The existing file decides under U, F and N; else the user is asked.
WriteVerdict MayWrite(SfxRun& run, const MemberHeader& h) {
  OutputTarget& t = run.target;
  uint16_t f = run.flags;
  if (t.exists) {
    bool dates_ignored = (f & kFlagNoDates) && (f & kFlagMissing);
    bool older = t.existing_time < h.date_time;
    if (!dates_ignored && !older && (f & kFlagNotOlder)) return kLeaveBySwitch;
    if (older && (f & kFlagOlder)) return kLeaveBySwitch;
    if (f & kFlagYes) return kWrite;
    if (kLevel == kZu) Print(" file already exist.");
    Print(" Overwrite ");
    return AskYesNo(false) ? kWrite : kLeaveByAnswer;
  }
  return (f & kFlagMissing) ? kLeaveBySwitch : kWrite;
}

// Stored names compared as DOS does: without regard to case, "/" as "\\".
bool SameStoredName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a == '/' ? '\\' : Upper(*a), y = *b == '/' ? '\\' : Upper(*b);
    if (x != y) return false;
    if (!x) return true;
  }
}

// How a refused output is named: a name that would leave the destination is unsafe; a
// directory where the file goes (or a file where a directory goes) is only in the way.
const char* RefusalText(int resolved) {
  return resolved == kOutputInTheWay ? "In the way, skipped: " : "Unsafe name, skipped: ";
}

// A directory entry: the directory is made (not when testing or extracting without paths);
// its data, if any, is passed over.
int MakeDirectoryEntry(SfxRun& run) {
  MemberHeader& h = run.header;
  if (!(run.flags & (kFlagTest | kFlagNoPath))) {
    int made = ResolveOutput(run.target, run.destination, h.name,
                             kLevel == kNib || (run.flags & kFlagYes) ? nullptr : AskDirectory,
                             true);
    ReleaseTarget(run.target);
    if (made == kOutputDirRefused) run.skipped |= kSkipByAnswer;
    if (made == kOutputDirFailed) {
      NamedFailure("Write Error: ", run.destination, h.name);
      return 1;
    }
    if (made == kOutputUnsafe || made == kOutputInTheWay) {
      run.refused = true;
      NamedFailure(RefusalText(made), run.destination, h.name);
    }
  }
  return SkipData(run);
}

// Decodes the member into its output (under T only checks it) and ends the output: kept
// open for its part on the next volume, or put in place. Returns 0 to go on, or the exit
// code that ends the run. Built into its one caller: as a call of its own it cost the
// modules up to 90 bytes.
[[gnu::always_inline]] inline int DecodeMember(SfxRun& run, const char* relative, bool test,
                                               bool keep_open) {
  MemberHeader& h = run.header;
  if (!(run.flags & kFlagNoMark)) Print(" ");  // before the progress marks
  uint8_t key[256];
  size_t key_length = 0;
  if (h.flags & kez::kFlagGarbled) {
    for (const char* p = run.password; *p && key_length < 20; ++p)
      key[key_length++] = uint8_t(*p + h.password_modifier);
  }
  MemberSink sink(run, !test);
  uint32_t crc = 0;
  int result = DecodeData(run.in, h.method, h.compressed_size, h.original_size, key, key_length,
                          sink, &crc);
  const char* failure = nullptr;
  int code = 1;
  if (result == kDecodeBadMethod) {
    failure = "\nHeader Error\a: ";
    if (kLevel == kZu && h.method == kez::kMethodFastest) code = 8;
  } else if (result == 1) {
    failure = "\nWrite Error: ";
  } else if (result != 0 || crc != h.file_crc) {
    failure = "\nCRC Error\a: ";
  }
  if (failure) {
    if (!test) {
      DiscardOutput(run.target);
      ReleaseTarget(run.target);
      run.pending = false;
    }
    NamedFailure(failure, run.destination, relative);
    return code;
  }
  if (!test) {
    if (keep_open) {
      run.pending = true;
      strcpy(run.pending_name, h.name);
    } else {
      run.pending = false;
      bool committed = CommitOutput(run.target, h.date_time, h.attributes);
      ReleaseTarget(run.target);
      if (!committed) {
        NamedFailure("\nWrite Error: ", run.destination, relative);
        return 1;
      }
    }
  }
  Print(test ? " OK\n" : "\n");
  return 0;
}

// Extracts or tests one member. Returns 0 to go on, or the exit code that ends the run.
int ExtractMember(SfxRun& run) {
  MemberHeader& h = run.header;
  bool test = run.flags & kFlagTest;
  const char* relative = (run.flags & kFlagNoPath) ? h.name_part : h.name;
  bool continued = (h.flags & kez::kFlagExtFile) != 0;
  bool continues = (h.flags & kez::kFlagVolume) != 0;
  bool volumes = kLevel >= kElfin;

  bool same_member = run.pending && SameStoredName(run.pending_name, h.name);
  if (run.pending && !(continued && same_member && !test)) {
    // The member begun in the last volume does not go on here: it stays incomplete. This
    // comes before any other record is handled, since they share the one output.
    DiscardOutput(run.target);
    ReleaseTarget(run.target);
    run.pending = false;
    same_member = false;
  }
  if (h.file_type == kez::kTypeVolumeLabel) return SkipData(run);
  if (h.file_type == kez::kTypeDirectory) return MakeDirectoryEntry(run);
  if (continued && !(volumes && same_member && !test)) {
    // A part whose beginning this run has not written cannot be completed here.
    if (!test || !volumes) {
      PrintArchiveText(relative, false);
      return Skipped(run, " Skipped");
    }
  }
  bool append = continued && same_member;
  if (!append && !test) {
    int resolved = ResolveOutput(run.target, run.destination, relative,
                                 kLevel == kNib || (run.flags & kFlagYes) ? nullptr : AskDirectory);
    if (resolved != kOutputReady) {
      ReleaseTarget(run.target);
      if (resolved == kOutputDirFailed) {
        NamedFailure("Write Error: ", run.destination, relative);
        return 1;
      }
      if (resolved == kOutputUnsafe || resolved == kOutputInTheWay) {
        // A refusal: named on standard error, the member passed over.
        run.refused = true;
        NamedFailure(RefusalText(resolved), run.destination, relative);
        return SkipData(run);
      }
      PrintHostText(run.destination);
      PrintArchiveText(relative, false);
      run.skipped |= kSkipByAnswer;
      return Skipped(run, " Skipped", false);
    }
  }
  PrintHostText(run.destination);
  PrintArchiveText(relative, false);
  if ((h.flags & kez::kFlagGarbled) && !(run.flags & kFlagPassword)) {
    if (!append) ReleaseTarget(run.target);
    return Skipped(run, " Garbled");
  }
  if (append && h.start_position != run.target.written) {
    DiscardOutput(run.target);
    ReleaseTarget(run.target);
    run.pending = false;
    return Skipped(run, " Skipped");
  }
  if (!test && !append) {
    if ((continues || continued) && !volumes) {
      ReleaseTarget(run.target);
      return Skipped(run, " Skipped");
    }
    WriteVerdict verdict = MayWrite(run, h);
    if (verdict != kWrite) {
      ReleaseTarget(run.target);
      if (verdict == kLeaveByAnswer) run.skipped |= kSkipByAnswer;
      return Skipped(run, " Skipped", false);
    }
    if (!CreateOutput(run.target)) {
      ReleaseTarget(run.target);
      Print("\n");
      NamedFailure("Write Error: ", run.destination, relative);
      return 1;
    }
  }
  return DecodeMember(run, relative, test, continues && volumes);
}

// A next-volume question; true to go on.
bool NextVolumeWanted(SfxRun& run) {
  if (run.flags & kFlagYes) return true;
  Print(run.flags & kFlagList ? "OK to show next volume? " : "OK to extract next volume? ");
  // Reading on loses nothing: without a terminal the answer is Y.
  return AskYesNo(true, true);
}

// The exit code of a run that reached its end: 1 when a member was refused or not written,
// ZU's 7 when an answer N left a file as it was, 11 (as unzip) when a pattern named
// matched nothing; 0 when all was done.
int RunResult(SfxRun& run) {
  if (run.refused || (run.skipped & kSkipOther)) return 1;
  if (run.skipped & kSkipByAnswer) return kLevel == kZu ? kExitLeftAsItWas : 1;
  if (!run.pattern_matched) return 0;
  bool all_matched = true;
  for (int i = 0; i < run.pattern_count; ++i) {
    if (run.pattern_matched[i]) continue;
    PrintFailure("No member matches ");
    PrintArchiveText(run.patterns[i], false, stderr);
    PrintFailure("\n");
    all_matched = false;
  }
  return all_matched ? 0 : kExitNothingMatched;
}

void EndRun(SfxRun& run) {
  if (run.pending) {
    DiscardOutput(run.target);
    ReleaseTarget(run.target);
    run.pending = false;
  }
}

}  // namespace

// A letter may set several bits that MayWrite tests separately: F gives 0x0006, so only older
// existing files are replaced, and N gives 0x0003, so only new ones are written. V brings the list
// bit along because RunArchive looks at that one.
int SwitchFlags(char letter, int level) {
  switch (letter) {
    case 'E': return kFlagNoPath;
    case 'F': return kFlagNotOlder | kFlagMissing;
    case 'N': return kFlagNotOlder | kFlagOlder;
    case 'U': return kFlagNotOlder;
    case 'T': return kFlagTest;
    case 'L': return kFlagList;
    case 'V': return kFlagList | kFlagVerbose;
    case 'C': return kFlagNoDates;
    case 'Y': return kFlagYes;
    case 'I': return kFlagNoMark;
    case 'P': return kFlagPath;
    case 'G': return kFlagPassword;
    case 'X': return 0;
    case '3': return level >= kSpeck ? kFlag16Bit : -1;
    default: return -1;
  }
}

// A word that begins with "/" is a host path, not a switch, when its first component is a
// directory of the host ("/srv/out/"); "/gpass/word" stays a switch.
bool IsHostPath(const char* word) {
  const char* second = strchr(word + 1, '/');
  // A second slash must close a non-empty first component: "/srv/out/" yields "/srv" for the stat,
  // while "/e" and "//x" are turned down at once.
  if (word[0] != '/' || !second || second == word + 1) return false;
  char first[256];
  size_t n = size_t(second - word);
  if (n >= sizeof first) return false;
  memcpy(first, word, n);
  first[n] = 0;
  struct stat st;
  return stat(first, &st) == 0 && S_ISDIR(st.st_mode);
}

int PreparePatterns(SfxRun& run) {
  if (kLevel == kNib || run.pattern_count == 0) return 0;
  static char converted[4096];
  for (int i = 0; i < run.pattern_count; ++i) {
    char* pattern = run.patterns[i];
    if (ToCodePage(pattern, converted, sizeof converted)) {
      strcpy(pattern, converted);  // never longer than its UTF-8 form
      continue;
    }
    PrintFailure("No member can match ");
    for (char* p = pattern; *p; ++p)
      if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) *p = '?';
    PrintFailure(pattern);
    PrintFailure(": it has characters that the code page (KEZ_CODEPAGE) cannot hold\n");
    return kExitNothingMatched;
  }
  run.pattern_matched = static_cast<char*>(calloc(size_t(run.pattern_count), 1));
  return 0;
}

namespace {

// Notes the volume open on fd; false when it was read before (or the set is longer than its
// names allow).
bool FirstVisit(SfxRun& run, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return true;
  for (int i = 0; i < run.volume_count; ++i) {
    if (run.volumes_seen[i].device == st.st_dev && run.volumes_seen[i].inode == st.st_ino)
      return false;
  }
  if (run.volume_count == kMaxVolumes) return false;
  run.volumes_seen[run.volume_count++] = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return true;
}

}  // namespace

int OpenNextVolume(SfxRun& run) {
  if (run.volume_count == 0) FirstVisit(run, run.in.fd);
  char* name = run.volume;
  for (char* p = run.volume; *p; ++p)
    if (*p == '/') name = p + 1;
  char* dot = strrchr(name, '.');
  if (!dot) {
    dot = name + strlen(name);
    *dot = '.';
  }
  char* ext = dot + 1;
  if (Upper(ext[0]) == 'K' && ext[1] >= '0' && ext[1] <= '9' && ext[2] >= '0' && ext[2] <= '9' &&
      !ext[3]) {
    int number = ((ext[1] - '0') * 10 + ext[2] - '0' + 1) % 100;
    ext[1] = char('0' + number / 10);
    ext[2] = char('0' + number % 10);
  } else if (size_t(ext - run.volume) + 4 < sizeof run.volume) {
    memcpy(ext, "K01", 4);
  }
  int fd = open(run.volume, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ext[0] = char(ext[0] ^ 0x20);  // the set may have been named in lower case
    fd = open(run.volume, O_RDONLY | O_CLOEXEC);
    ext[0] = char(ext[0] ^ 0x20);
  }
  if (fd < 0) return kVolumeMissing;
  if (!FirstVisit(run, fd)) {
    close(fd);
    return kVolumeRepeated;
  }
  close(run.in.fd);
  InputStart(run.in, fd);
  return kVolumeOpened;
}

int RunArchive(SfxRun& run) {
  MemberHeader& h = run.header;
  if (!OutputIsTerminal()) run.flags |= kFlagNoMark;
  bool list = kLevel != kNib && (run.flags & kFlagList);
  if (ReadHeader(run.in, h) != kHeaderRead || !SkipExtended(run.in)) {
    HeaderError();
    return 1;
  }
  if (!(run.flags & kFlagNextVolume)) {
    if (*h.comment) {
      PrintArchiveText(h.comment, true);
      Print("\n");
      if (!list && (kLevel == kNib || !(run.flags & kFlagYes)) && !AskYesNo(true, true)) return 0;
    }
    if (list) {
      Print(
          kLevel >= kElfin
              ? "Filename       Original Compressed Ratio DateTime modified CRC-32   Attr BTPMGVX\n"
              : "Filename       Original Compressed Ratio DateTime modified CRC-32   Attr BTPMG\n");
      PrintRule();
    }
  }
  for (;;) {
    int r = ReadHeader(run.in, h);
    if (r == kHeaderEnd) break;
    if (r != kHeaderRead || !SkipExtended(run.in)) {
      EndRun(run);
      HeaderError();
      return 1;
    }
    bool continues = (h.flags & kez::kFlagVolume) != 0;
    if (MemberMatches(run, h)) {
      if (list) {
        ListMember(run, h);
        if (!InputSkip(run.in, h.compressed_size)) {
          HeaderError();
          return 1;
        }
      } else if (int code = ExtractMember(run)) {
        EndRun(run);
        return code;
      }
    } else if (!InputSkip(run.in, h.compressed_size)) {
      HeaderError();
      return 1;
    }
    if (continues && kLevel >= kElfin) {
      const bool empty_part = (h.flags & kez::kFlagExtFile) && h.compressed_size == 0;
      run.empty_parts = empty_part ? run.empty_parts + 1 : 0;
      if (run.empty_parts > kMaxEmptyParts) {
        EndRun(run);
        PrintFailure("\nThe volume set goes round: continued parts without data\n");
        return 1;
      }
      if (!NextVolumeWanted(run)) {
        // Extraction or test stopped before the set's end: not everything was done.
        if (!list) run.skipped |= kSkipByAnswer;
        break;
      }
      if (int opened = OpenNextVolume(run)) {
        EndRun(run);
        if (opened == kVolumeRepeated) {
          PrintFailure("\n");
          PrintFailure(run.volume);
          PrintFailure(" stands twice in the volume set\n");
        } else {
          PrintFailure("Volume not found\n");
        }
        return 1;
      }
      run.flags |= kFlagNextVolume;
      if (ReadHeader(run.in, h) != kHeaderRead || !SkipExtended(run.in)) {
        EndRun(run);
        HeaderError();
        return 1;
      }
    }
  }
  EndRun(run);
  if (list) ListTotals(run);
  return RunResult(run);
}

}  // namespace sfx
