// d: the named members leave the archive. The other members are copied as they stand into a
// new archive beside the old one, which takes the archive's name only when it is complete
// (the writer's temporary name and rename), so the archive never stands half written.
#include <cstdio>
#include <vector>

#include "archive/format.h"
#include "outside/kez_archiver/archive_scan.h"
#include "outside/kez_archiver/archive_writer.h"
#include "outside/kez_archiver/commands.h"
#include "outside/kez_archiver/input_files.h"
#include "outside/kez_archiver/member_names.h"
#include "platform/console_text.h"

namespace kez::archiver {

int DeleteCommand(const Options& options, ConsoleDialogs& dialogs) {
  if (options.files.empty()) {
    Complain("d needs the names of the members to delete");
    return kExitUsage;
  }
  dos::Handle file = dos::kNoHandle;
  if (dos::OpenFile(options.archive, dos::Access::kRead, &file) != dos::kOk) {
    Complain("can't open " + options.archive);
    return kExitError;
  }
  ScannedArchive old;
  std::string error, lost;
  if (!ScanArchive(file, &old, &error) || (old.main.fields.flags & kFlagVolume) ||
      !(lost = WhatARewriteWouldLose(old)).empty()) {
    Complain(options.archive + ": " +
             (!error.empty() ? error
              : lost.empty() ? "a volume of a set; members can't be deleted"
                             : lost + ", which a rewrite would drop; members can't be deleted"));
    dos::CloseFile(file);
    return kExitError;
  }
  NamedMembers named(options.files);
  std::vector<const StoredHeader*> kept;
  for (const StoredHeader& m : old.members) {
    if (named.Select(m.name)) {
      std::printf("  Deleting %s\n", console_text::Name(m.name).c_str());
    } else {
      kept.push_back(&m);
    }
  }
  const std::vector<std::string> unmatched = named.Unmatched();
  for (const std::string& name : unmatched) Complain(name + ": no such member");
  if (!unmatched.empty()) {
    dos::CloseFile(file);
    return kExitError;
  }
  ArchiveWriter w;
  w.first_name = options.archive;
  w.dialogs = &dialogs;
  w.main_name = NamePart(options.archive);
  w.main_fields.date_time = old.main.fields.date_time;
  w.main_fields.flags = old.main.fields.flags;
  w.comment = old.main.comment;
  bool ok = StartArchive(w);
  for (size_t i = 0; ok && i < kept.size(); ++i) ok = CopyMember(w, *kept[i], file);
  dos::CloseFile(file);
  if (!ok || !FinishArchive(w)) {
    Complain(w.error);
    AbandonArchive(w);
    return kExitError;
  }
  std::printf("%zu member(s) deleted from %s\n", old.members.size() - kept.size(),
              console_text::Name(options.archive).c_str());
  return kExitDone;
}

}  // namespace kez::archiver
