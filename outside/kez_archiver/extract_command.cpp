// t and x: every member (or the named ones) of the archive and of the volumes that follow
// it goes through the decoding interface, in test mode or in melt mode into a temporary file
// beneath the destination that takes the member's name only once its CRC-32 has been found
// right. A member that fails (bad CRC, bad table, wrong password, a name the host cannot
// hold, a link in the way) is named and counted; the run goes on with the next one and ends
// with a summary.
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/current_header.h"
#include "archive/decoding.h"
#include "codec/decoder_io.h"
#include "outside/kez_archiver/archive_scan.h"
#include "outside/kez_archiver/commands.h"
#include "outside/kez_archiver/input_files.h"
#include "outside/kez_archiver/member_names.h"
#include "platform/confined_paths.h"
#include "platform/console_text.h"

namespace kez::archiver {
namespace {

// The output of a member being extracted; it lives across volumes while parts continue.
struct Output {
  bool open = false;
  confined::OutputFile file;
  dos::Stream stream;
  uint32_t date_time = 0;
  uint16_t attributes = 0;
};

struct Run {
  Run(Options& o, ConsoleDialogs& d)
      : options(o),
        dialogs(d),
        extract(o.command != Command::kTest),
        print(o.command == Command::kPrint),
        flat(o.command == Command::kExtractFlat) {}
  Options& options;
  ConsoleDialogs& dialogs;
  bool extract;  // x, e and p produce the members' data; t only checks it
  bool print;    // p: the data goes to standard output, the messages to standard error
  bool flat;     // e: every file by its name alone, straight into the destination
  dos::Handle printed = dos::kNoHandle;  // p: standard output, byte for byte
  confined::Destination dest;
  int good = 0;
  int bad = 0;
  bool stopped = false;
  Output out;
  // A member whose next part is expected at the start of the next volume, and how many of
  // its bytes the parts so far produced (where the next part must start).
  bool pending = false;
  bool pending_skip = false;  // refused or failed: its parts are passed over
  std::string pending_name;
  uint64_t produced = 0;
  // Every header record seen in this run: one seen twice means a volume was repeated.
  std::unordered_set<std::string> records;

  void Fail(const std::string& name, const std::string& message) {
    Complain(name + ": " + message);
    ++bad;
  }

  void Discard() {
    if (out.open && print) {
      out.stream = dos::Stream();  // what was printed stays printed; the handle stays
    } else if (out.open) {
      if (dos::StreamIsOpen(out.stream)) dos::StreamClose(&out.stream);
      out.file.handle = dos::kNoHandle;  // the stream owned it
      confined::AbandonOutput(&out.file);
    }
    out = Output();
  }

  // Which of the names given on the command line matched a member.
  NamedMembers named = NamedMembers(options.files);

  bool Selected(const std::string& name) { return named.Select(name); }

  // The member's result of the confined service as this program words it.
  std::string Refusal(confined::Result r) const {
    switch (r) {
      case confined::kExists:
        return "exists (use /y to replace it)";
      case confined::kDirectoryInTheWay:
        return "a directory of that name is in the way";
      case confined::kLinkInTheWay:
        return "not extracted: a symbolic link stands in its path";
      default:
        return std::string("not extracted: ") + confined::Describe(r);
    }
  }

  // Where the member goes below the destination: its stored path, or with e its name alone.
  std::string OutputName(const StoredHeader& m) const { return flat ? NamePart(m.name) : m.name; }

  bool OpenOutput(const StoredHeader& m) {
    if (print) {
      // A text member comes out as x would write it, with CR LF lines.
      dos::StreamAttach(&out.stream, printed,
                        m.fields.file_type == kTypeText ? dos::StreamMode::kWriteText
                                                        : dos::StreamMode::kWriteBinary);
      out.open = true;
      return true;
    }
    confined::Result r =
        confined::CreateOutput(dest, OutputName(m), options.overwrite, &out.file);
    if (r != confined::kOk) {
      Fail(m.name, Refusal(r));
      return false;
    }
    out.open = true;
    out.date_time = m.fields.date_time;
    out.attributes = m.fields.attributes;
    dos::StreamAttach(&out.stream, out.file.handle,
                      m.fields.file_type == kTypeText ? dos::StreamMode::kWriteText
                                                      : dos::StreamMode::kWriteBinary);
    return true;
  }

  void FinishOutput() {
    if (print) {
      // The stream is flushed and let go; the handle stays for the next member.
      bool ok = dos::StreamFlush(&out.stream);
      out.stream = dos::Stream();
      out = Output();
      if (ok) {
        ++good;
      } else {
        Fail("standard output", "can't write");
      }
      return;
    }
    const std::string shown = out.file.dos_path;
    bool ok = dos::StreamFlush(&out.stream);
    ok = dos::StreamClose(&out.stream) == dos::kOk && ok;
    out.file.handle = dos::kNoHandle;
    if (!ok) {
      confined::AbandonOutput(&out.file);
      Fail(NamePart(shown), "can't write " + shown + ", disk is full?");
    } else if (confined::Result r = confined::CommitOutput(&out.file, out.date_time,
                                                           out.attributes);
               r != confined::kOk) {
      Fail(NamePart(shown), r == confined::kExists ? "appeared meanwhile, left as it is"
                                                    : "can't create " + shown);
    } else {
      std::printf("  %s  OK\n", console_text::Name(shown).c_str());
      ++good;
    }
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
    } else if (f.method == kMethodStored && f.original_size != f.compressed_size) {
      Fail(m.name, "stored with a size that differs from its original size: the member is "
                   "damaged");
    } else if ((f.flags & kFlagGarbled) && !options.garble) {
      Fail(m.name, "garbled: give the password with /g");
    } else if (extract && !print && !IsSafeMemberName(OutputName(m), &why)) {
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
    c.bad_table_ends_member = true;
    c.progress_lines[0] = m.name;
    c.progress_line_count = 1;
    // The temporary file is reached only through the confined output, so a failed write
    // leaves its deletion to Discard (output_path stays empty).
    if (extract) c.output = &out.stream;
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
    if (extract && c.output == nullptr) out.file.handle = dos::kNoHandle;  // closed already
    if (print && c.output == nullptr) dos::OpenRawStandardOutput(&printed);  // for the next
    if (result == 2) {
      stopped = true;
      return false;
    }
    if (result == kDecodeBadTable) {
      Fail(m.name, c.garbled ? "bad melting table: wrong password or damaged member"
                             : "bad melting table: the member is damaged");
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
    produced += m.fields.original_size;
    return true;
  }

  // The member is complete and its CRC right.
  void Finish(const std::string& name) {
    pending = false;
    if (extract) return FinishOutput();
    std::printf("  %s  OK\n", console_text::Name(name).c_str());
    ++good;
  }

  // After a failed or refused part: the member's further parts are passed over.
  void SkipRest(const std::string& name, bool continues) {
    Discard();
    pending = continues && !stopped;
    pending_skip = true;
    pending_name = name;
  }

  // A part that continues the pending member: it must start where the parts so far ended.
  void Continuation(const StoredHeader& m, dos::Handle archive, bool continues) {
    if (pending_skip) {
      pending = continues;
    } else if (m.fields.start_position != produced) {
      Fail(m.name, "its part in this volume starts at " + std::to_string(m.fields.start_position) +
                       ", not at " + std::to_string(produced) +
                       ": volumes out of order or damaged");
      SkipRest(m.name, continues);
    } else if (!DecodePart(m, archive)) {
      SkipRest(m.name, continues);
    } else if (!continues) {
      Finish(m.name);
    }
  }

  void Directory(const StoredHeader& m) {
    std::string why, name = m.name;
    if (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
    if (!extract || print || flat) return;  // without paths, no directories are made
    if (!IsSafeMemberName(name, &why)) return Fail(m.name, "not extracted: " + why);
    size_t made_before = dest.made.size();
    confined::Result r = confined::MakeDirectories(dest, name);
    if (r != confined::kOk) return Fail(m.name, "can't create the directory: " +
                                                    std::string(confined::Describe(r)));
    // Asked for by the archive: kept even when the run fails and it is empty.
    dest.made.resize(made_before);
  }

  void Member(const StoredHeader& m, dos::Handle archive) {
    const HeaderFields& f = m.fields;
    bool continued = f.flags & kFlagExtFile;
    bool continues = f.flags & kFlagVolume;
    if (!records.insert(std::string(m.record.begin(), m.record.end())).second) {
      Fail(m.name, "stands twice in the volume set: a volume is repeated");
      if (pending && !pending_skip) Fail(pending_name, "its continuation is missing");
      return SkipRest(m.name, continues);
    }
    if (pending) {
      if (continued && SameName(m.name, pending_name)) return Continuation(m, archive, continues);
      if (!pending_skip) Fail(pending_name, "its continuation is missing");
      Discard();
      pending = false;
    }
    if (continued) {
      if (Selected(m.name)) Fail(m.name, "continued from a previous volume: start with the first");
      return SkipRest(m.name, continues);
    }
    if (!Selected(m.name)) return SkipRest(m.name, continues);
    if (f.file_type == kTypeDirectory) return Directory(m);
    if (f.file_type == kTypeVolumeLabel) return;
    produced = 0;
    if (!Acceptable(m) || (extract && !OpenOutput(m)) || !DecodePart(m, archive))
      return SkipRest(m.name, continues);
    if (!continues) return Finish(m.name);
    pending = true;
    pending_skip = false;
    pending_name = m.name;
  }

  // The run ends: what is half made goes, and after failures so do the directories this
  // run made that stayed empty.
  void End() {
    Discard();
    if (print) {
      if (printed != dos::kNoHandle) dos::CloseFile(printed);
      printed = dos::kNoHandle;
      return;
    }
    if (extract && (bad > 0 || stopped)) confined::RemoveCreatedDirectories(&dest);
    confined::CloseDestination(&dest);
  }
};

}  // namespace

int TestOrExtractCommand(Options& options, ConsoleDialogs& dialogs) {
  if (options.garble && options.password.empty() && !AskPassword(options)) return kExitError;
  Run run(options, dialogs);
  bool extract = run.extract;
  // p prints nothing but the data on standard output.
  FILE* report = run.print ? stderr : stdout;
  if (run.print) {
    if (dos::OpenRawStandardOutput(&run.printed) != dos::kOk) {
      Complain("can't write to standard output");
      return kExitError;
    }
  } else if (extract) {
    confined::Result r =
        confined::OpenDestination(options.destination, !options.destination.empty(), &run.dest);
    if (r != confined::kOk) {
      Complain("can't create " + (options.destination.empty() ? "." : options.destination));
      return kExitError;
    }
  }
  // The abort path (a read error answered with " Quit") takes the half-made output with it.
  dialogs.SetAbortCleanup([&run] {
    run.stopped = true;
    run.End();
  });
  Volume volume;
  std::string next = options.archive;
  while (!next.empty() && !run.stopped) {
    std::string error;
    if (!OpenVolume(next, &volume, &error)) {
      Complain(error);
      ++run.bad;
      run.End();
      dialogs.SetAbortCleanup(nullptr);
      return kExitError;
    }
    if (!run.print) {
      std::printf("%s %s\n", extract ? "Extracting from" : "Testing",
                  console_text::Name(volume.name).c_str());
    }
    for (const StoredHeader& m : volume.archive.members) {
      run.Member(m, volume.handle);
      if (run.stopped) break;
    }
    next = FollowingVolume(volume);
    CloseVolume(&volume);
  }
  if (run.pending && !run.pending_skip)
    run.Fail(run.pending_name, "its continuation is missing: no " + NextVolumeName(volume.name));
  for (const std::string& name : run.named.Unmatched()) run.Fail(name, "no such member");
  run.End();
  dialogs.SetAbortCleanup(nullptr);
  if (run.stopped) return kExitError;
  if (run.bad) {
    std::fprintf(report, "%d member(s) OK, %d with errors\n", run.good, run.bad);
    return kExitError;
  }
  if (!run.print) std::printf("%d member(s) OK\n", run.good);
  return kExitDone;
}

}  // namespace kez::archiver
