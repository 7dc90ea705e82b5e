// t and x: every member (or the named ones) of the archive and of the volumes that follow
// it goes through the decoding interface, in test mode or in melt mode into a temporary file
// that takes the member's name only once its CRC-32 has been found right.
#include <cstdio>
#include <vector>

#include "archive/current_header.h"
#include "archive/decoding.h"
#include "outside/kez_archiver/archive_scan.h"
#include "outside/kez_archiver/commands.h"
#include "outside/kez_archiver/input_files.h"
#include "outside/kez_archiver/member_names.h"
#include "outside/kez_archiver/safe_files.h"

namespace kez::archiver {
namespace {

// The output of a member being extracted; it lives across volumes while parts continue.
struct Output {
  bool open = false;
  std::string temp_path;
  std::string final_path;
  dos::Stream stream;
  uint32_t date_time = 0;
  uint16_t attributes = 0;
};

struct Run {
  Run(Options& o, ConsoleDialogs& d, bool x) : options(o), dialogs(d), extract(x) {}
  Options& options;
  ConsoleDialogs& dialogs;
  bool extract;
  int good = 0;
  int bad = 0;
  bool stopped = false;
  Output out;
  // A member whose next part is expected at the start of the next volume.
  bool pending = false;
  bool pending_skip = false;  // refused or failed: its parts are passed over
  std::string pending_name;

  void Fail(const std::string& name, const std::string& message) {
    Complain(name + ": " + message);
    ++bad;
  }

  void Discard() {
    if (out.open) {
      dos::StreamClose(&out.stream);
      dos::DeleteFile(out.temp_path);
      dialogs.RemoveCleanup(out.temp_path);
    }
    out = Output();
  }

  // Which of the names given on the command line matched a member.
  std::vector<bool> named_found = std::vector<bool>(options.files.size());

  bool Selected(const std::string& name) {
    if (options.files.empty()) return true;
    bool selected = false;
    for (size_t i = 0; i < options.files.size(); ++i)
      if (MemberMatches(options.files[i], name)) selected = named_found[i] = true;
    return selected;
  }

  std::string Target(std::string name) const {
    for (char& c : name)
      if (c == '/') c = '\\';
    return options.destination + name;
  }

  // Creates the directories on the way to path (its last component excluded).
  bool MakeParents(const std::string& path) {
    for (size_t at = path.find('\\', options.destination.size()); at != std::string::npos;
         at = path.find('\\', at + 1)) {
      std::string dir = path.substr(0, at);
      if (!PathExists(dir) && dos::MakeDirectory(dir) != dos::kOk) return false;
    }
    return true;
  }

  bool OpenOutput(const StoredHeader& m) {
    std::string target = Target(m.name);
    uint16_t attributes = 0;
    if (dos::GetFileAttributes(target, &attributes) == dos::kOk && (attributes & dos::kDirectory)) {
      Fail(m.name, "a directory of that name is in the way");
      return false;
    }
    if (PathExists(target) && !options.overwrite) {
      Fail(m.name, "exists (use /y to replace it)");
      return false;
    }
    if (!MakeParents(target)) {
      Fail(m.name, "can't create its directory");
      return false;
    }
    dos::Handle h;
    std::string temp;
    if (!CreateTempBeside(target, &temp, &h)) {
      Fail(m.name, "can't create a file beside " + target);
      return false;
    }
    dialogs.AddCleanup(temp);
    out.open = true;
    out.temp_path = temp;
    out.final_path = target;
    out.date_time = m.fields.date_time;
    out.attributes = m.fields.attributes;
    dos::StreamAttach(&out.stream, h,
                      m.fields.file_type == kTypeText ? dos::StreamMode::kWriteText
                                                      : dos::StreamMode::kWriteBinary);
    return true;
  }

  void FinishOutput() {
    bool ok = dos::StreamFlush(&out.stream);
    if (ok) dos::SetFileDateTime(out.stream.handle, out.date_time);
    ok = dos::StreamClose(&out.stream) == dos::kOk && ok;
    if (!ok) {
      dos::DeleteFile(out.temp_path);
      Fail(NamePart(out.final_path), "can't write " + out.final_path + ", disk is full?");
    } else if (!ReplaceWithTemp(out.temp_path, out.final_path)) {
      dos::DeleteFile(out.temp_path);
      Fail(NamePart(out.final_path), "can't create " + out.final_path);
    } else {
      dos::SetFileAttributes(out.final_path, out.attributes & (dos::kReadOnly | dos::kHidden |
                                                               dos::kSystem | dos::kArchive));
      std::printf("  %s  OK\n", out.final_path.c_str());
      ++good;
    }
    dialogs.RemoveCleanup(out.temp_path);
    out = Output();
  }

  // Refusals before any data is looked at; false when the member is refused.
  bool Acceptable(const StoredHeader& m) {
    const HeaderFields& f = m.fields;
    std::string why;
    if (f.minimum_version > 3) {
      Fail(m.name, "needs a newer archiver (version " + std::to_string(f.minimum_version) + ")");
    } else if (f.method > kMethodFastest) {
      Fail(m.name, "unknown method " + std::to_string(f.method));
    } else if (f.file_type != kTypeBinary && f.file_type != kTypeText) {
      Fail(m.name, "unknown type " + std::to_string(f.file_type));
    } else if ((f.flags & kFlagGarbled) && !options.garble) {
      Fail(m.name, "garbled: give the password with /g");
    } else if (extract && !IsSafeMemberName(m.name, &why)) {
      Fail(m.name, "not extracted: " + why);
    } else {
      return true;
    }
    return false;
  }

  // Decodes one part into the open output (or only checks it); false when it failed.
  bool DecodePart(const StoredHeader& m, dos::Handle archive) {
    g_current_header.basic_header_size = uint16_t(m.record.size() >= 8 ? m.record.size() : 0);
    g_current_header.fields = m.fields;
    DecodingContext c;
    c.archive = archive;
    c.mode = extract ? ExtractMode::kMelt : ExtractMode::kTest;
    c.dialogs = &dialogs;
    c.progress_lines[0] = m.name;
    c.progress_line_count = 1;
    if (extract) {
      c.output = &out.stream;
      c.output_path = out.temp_path;
    }
    c.garbled = (m.fields.flags & kFlagGarbled) != 0;
    if (c.garbled) {
      for (size_t i = 0; i < options.password.size(); ++i)
        c.key[i] = uint8_t(uint8_t(options.password[i]) + m.fields.password_modifier);
      c.key_length = uint8_t(options.password.size());
    }
    uint32_t ignored;
    dos::SeekFile(archive, m.data_position, dos::SeekFrom::kStart, &ignored);
    dialogs.SetMember(m.name, c.garbled);
    int result = DecodeMember(c);
    dialogs.SetMember("");
    if (extract && c.output == nullptr) {  // closed and deleted after a failed write
      dialogs.RemoveCleanup(out.temp_path);
      out = Output();
    }
    if (result == 2) {
      stopped = true;
      return false;
    }
    if (result != 0) {
      Fail(m.name, "not written");
      return false;
    }
    if (~c.crc != m.fields.file_crc) {
      Fail(m.name, c.garbled ? "CRC error: wrong password or damaged member"
                             : "CRC error: the member is damaged");
      return false;
    }
    return true;
  }

  // The member is complete and its CRC right.
  void Finish(const std::string& name) {
    pending = false;
    if (extract) return FinishOutput();
    std::printf("  %s  OK\n", name.c_str());
    ++good;
  }

  // After a failed or refused part: the member's further parts are passed over.
  void SkipRest(const std::string& name, bool continues) {
    Discard();
    pending = continues && !stopped;
    pending_skip = true;
    pending_name = name;
  }

  void Member(const StoredHeader& m, dos::Handle archive) {
    const HeaderFields& f = m.fields;
    bool continued = f.flags & kFlagExtFile;
    bool continues = f.flags & kFlagVolume;
    if (pending) {
      if (continued && SameName(m.name, pending_name)) {
        if (pending_skip) {
          pending = continues;
        } else if (!DecodePart(m, archive)) {
          SkipRest(m.name, continues);
        } else if (!continues) {
          Finish(m.name);
        }
        return;
      }
      if (!pending_skip) Fail(pending_name, "its continuation is missing");
      Discard();
      pending = false;
    }
    if (continued) {
      if (Selected(m.name)) Fail(m.name, "continued from a previous volume: start with the first");
      return SkipRest(m.name, continues);
    }
    if (!Selected(m.name)) return SkipRest(m.name, continues);
    if (f.file_type == kTypeDirectory) {
      std::string why, name = m.name;
      if (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
      if (!extract) return;
      if (!IsSafeMemberName(name, &why)) return Fail(m.name, "not extracted: " + why);
      if (!MakeParents(Target(name) + "\\")) Fail(m.name, "can't create the directory");
      return;
    }
    if (f.file_type == kTypeVolumeLabel) return;
    if (!Acceptable(m) || (extract && !OpenOutput(m)) || !DecodePart(m, archive))
      return SkipRest(m.name, continues);
    if (!continues) return Finish(m.name);
    pending = true;
    pending_skip = false;
    pending_name = m.name;
  }
};

}  // namespace

int TestOrExtractCommand(Options& options, ConsoleDialogs& dialogs) {
  if (options.garble && options.password.empty() && !AskPassword(options)) return kExitError;
  bool extract = options.command == Command::kExtract;
  if (extract && !options.destination.empty()) {
    std::string dir = options.destination.substr(0, options.destination.size() - 1);
    if (!dir.empty() && dir.back() != ':' && !PathExists(dir) &&
        dos::MakeDirectory(dir) != dos::kOk) {
      Complain("can't create " + options.destination);
      return kExitError;
    }
  }
  Run run(options, dialogs, extract);
  Volume volume;
  std::string next = options.archive;
  while (!next.empty() && !run.stopped) {
    std::string error;
    if (!OpenVolume(next, &volume, &error)) {
      Complain(error);
      run.Discard();
      return kExitError;
    }
    std::printf("%s %s\n", extract ? "Extracting from" : "Testing", volume.name.c_str());
    for (const StoredHeader& m : volume.archive.members) {
      run.Member(m, volume.handle);
      if (run.stopped) break;
    }
    next = FollowingVolume(volume);
    CloseVolume(&volume);
  }
  if (run.pending && !run.pending_skip)
    run.Fail(run.pending_name, "its continuation is missing: no " + NextVolumeName(volume.name));
  run.Discard();
  if (run.stopped) return kExitError;
  for (size_t i = 0; i < options.files.size(); ++i)
    if (!run.named_found[i]) run.Fail(options.files[i], "no such member");
  if (run.bad) {
    std::printf("%d member(s) OK, %d with errors\n", run.good, run.bad);
    return kExitError;
  }
  std::printf("%d member(s) OK\n", run.good);
  return kExitDone;
}

}  // namespace kez::archiver
