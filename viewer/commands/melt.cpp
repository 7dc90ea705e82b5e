#include "viewer/commands/melt.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "archive/current_header.h"
#include "archive/format.h"
#include "platform/dos_files.h"
#include "platform/paths.h"
#include "viewer/commands/melt_output.h"

namespace kez {

MeltState g_melt;

namespace {

constexpr int kDestinationWidth = 67;
constexpr int kOutputPathWidth = 68;

void AbandonPendingOutput() {
  if (g_melt.pending_output) AbandonMeltOutput(g_melt.pending_output);
}

// The member's output, removed however the member ends unless it was finished.
struct PendingOutput {
  MeltOutput output;
  PendingOutput() {
    static const bool registered = std::atexit(AbandonPendingOutput) == 0;
    (void)registered;
    g_melt.pending_output = &output;
  }
  ~PendingOutput() {
    AbandonMeltOutput(&output);
    g_melt.pending_output = nullptr;
  }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
};

// Where a path's directory part ends: behind a ":", before a "\"; npos when it has none.
size_t DirectoryPartEnd(std::string_view path) {
  const size_t at = path.find_last_of("\\:");
  if (at == std::string_view::npos) return at;
  return path[at] == ':' ? at + 1 : at;
}

// The answers of the boxes that offer " New" and " Path".
enum class Choice { kNew, kPath, kSkip, kCancel, kFirst, kSecond };

// One member on its way to disk: where it goes and what the user has said so far.
class MemberMelt {
 public:
  MemberMelt(UserDialogs& d, CommandPanel& panel, const FileEntry& member, std::string name)
      : d_(d), panel_(panel), member_(member), name_(std::move(name)),
        relative_(RelativeMemberName(name_)), destination_(g_melt.destination) {
    output_path_ = destination_ + relative_;
  }

  MemberResult Run();

 private:
  int Ask(int row, std::string_view title, std::initializer_list<std::string_view> lines,
          std::initializer_list<std::string_view> buttons, int esc, int focus) {
    const int answer = d_.MessageBox(row, title, lines, buttons, esc, focus);
    panel_.Redraw();
    return answer;
  }
  // Boxes with " New", " Path", " Skip" and "Cancel" in this order.
  Choice AskEdit(int row, std::string_view title, std::initializer_list<std::string_view> lines,
                 int focus) {
    static constexpr Choice kChoices[] = {Choice::kNew, Choice::kPath, Choice::kSkip,
                                          Choice::kCancel};
    const int answer = Ask(row, title, lines, {" New", " Path", " Skip", "Cancel"}, 4, focus);
    return kChoices[(answer >= 1 && answer <= 4 ? answer : 4) - 1];
  }
  Choice DirectoryBox() {
    return AskEdit(8, "Directory",
                   {"The file you have selected is a directory",
                    "Put down new name or edit the path string?",
                    "Skip this file? Cancel the operation?"},
                   3);
  }
  Choice CannotMakeBox(std::string_view path) {
    return AskEdit(5, "Error",
                   {"Cannot make directory system", path,
                    "Put down new name or edit the path string?",
                    "Skip this file? Cancel the operation?"},
                   1);
  }
  Choice OpenErrorBox(std::string_view first) {
    return AskEdit(8, "Error",
                   {first, output_path_, "Put down new name or edit the path string?",
                    "Skip this file? Cancel the operation?"},
                   3);
  }
  // A box with " Skip" and "Cancel" about the output path.
  MemberResult Refuse(std::string_view first) {
    return Ask(5, "Error", {first, output_path_, "Skip this file or cancel the operation?"},
               {" Skip", "Cancel"}, 2, 1) == 1
               ? kMemberSkipped
               : kMemberStop;
  }
  MemberResult Refusal(OutputStatus status) {
    return Refuse(status == OutputStatus::kLinkInTheWay
                      ? "A symbolic link stands in the path of the file"
                      : "The name cannot be given to a file on this system");
  }
  // " Over" (kFirst), " All" (kSecond), or an edit, " Skip" or "Cancel".
  Choice ExistBox() {
    static constexpr Choice kChoices[] = {Choice::kFirst, Choice::kSecond, Choice::kNew,
                                          Choice::kPath,  Choice::kSkip,   Choice::kCancel};
    const int answer = Ask(8, "Exist", {"The file", output_path_, "already exist."},
                           {" Over", " All", " New", " Path", " Skip", "Cancel"}, 6, 1);
    return kChoices[(answer >= 1 && answer <= 6 ? answer : 6) - 1];
  }

  // " New", " Path", " Skip", "Cancel": nothing when the path was edited (decide again),
  // else the member's result.
  std::optional<MemberResult> Follow(Choice choice);
  // The same, with kMemberDone for "the path was edited" (edited_ is set then).
  std::optional<MemberResult> FollowOrEdited(Choice choice) {
    if (auto r = Follow(choice)) return r;
    return kMemberDone;
  }
  // The "Exist" box, unless " All" was chosen before. Nothing: replace what is there;
  // otherwise as FollowOrEdited.
  std::optional<MemberResult> ConfirmReplace() {
    if (g_melt.overwrite_all) return std::nullopt;
    const Choice c = ExistBox();
    if (c == Choice::kSecond) g_melt.overwrite_all = true;
    if (c == Choice::kFirst || c == Choice::kSecond) return std::nullopt;
    return FollowOrEdited(c);
  }
  // Step by step through the directories of the output path, asking for missing ones.
  // Nothing: go on; otherwise decide again (kMemberDone stands for "the path was edited")
  // or end the member with that result.
  std::optional<MemberResult> MakeDirectories();
  // A directory entry: its directory made (a failure there is not reported).
  std::optional<MemberResult> MakeDirectoryEntry();
  MemberResult Finish(PendingOutput& pending);

  UserDialogs& d_;
  CommandPanel& panel_;
  const FileEntry member_;
  const std::string name_;  // as shown: the stored name, or its file-name part
  std::string relative_;    // what goes beneath destination_
  std::string destination_;
  std::string output_path_;
  bool edited_ = false;     // set by Follow when the path changed
};

std::optional<MemberResult> MemberMelt::Follow(Choice choice) {
  switch (choice) {
    case Choice::kNew: {
      std::string path = output_path_;
      if (d_.PathEditor(5, "New name", {"Please edit the destination path and name"},
                        kOutputPathWidth, &path) == 1) {
        panel_.Redraw();
        return kMemberSkipped;
      }
      panel_.Redraw();
      // The user's own path: the file goes exactly where it says.
      output_path_ = paths::TypedPath(path);
      const size_t end = DirectoryPartEnd(output_path_);
      const size_t name_at = end == std::string::npos ? 0 : end + (output_path_[end] == '\\');
      destination_ = output_path_.substr(0, name_at);
      relative_ = output_path_.substr(name_at);
      edited_ = true;
      return std::nullopt;
    }
    case Choice::kPath: {
      if (d_.PathEditor(5, "New directory", {"Please edit the directory to store to"},
                        kDestinationWidth, &g_melt.destination) == 1) {
        panel_.Redraw();
        return kMemberSkipped;
      }
      panel_.Redraw();
      g_melt.destination = NormaliseDestination(g_melt.destination);
      destination_ = g_melt.destination;
      relative_ = RelativeMemberName(name_);
      output_path_ = destination_ + relative_;
      edited_ = true;
      return std::nullopt;
    }
    case Choice::kSkip:
      return kMemberSkipped;
    default:
      return kMemberStop;
  }
}

// The next component of a directory path from *at on, passing over empty ones and "." and
// "..": it runs from *start to *stop (a "\\" or the end), and *at moves behind it.
bool NextComponent(std::string_view directory, size_t* at, size_t* start, size_t* stop) {
  while (*at < directory.size()) {
    *start = *at;
    *stop = std::min(directory.find('\\', *at), directory.size());
    *at = *stop + 1;
    const std::string_view component = directory.substr(*start, *stop - *start);
    if (!component.empty() && component != "." && component != "..") return true;
  }
  return false;
}

std::optional<MemberResult> MemberMelt::MakeDirectories() {
  const size_t end = DirectoryPartEnd(output_path_);
  if (end == std::string::npos) return std::nullopt;
  const std::string directory = output_path_.substr(0, end);
  // Most members go where an earlier one went: a directory part that is there already
  // needs no walk (a link in it is still refused when the file is created).
  if (directory == g_melt.known_directory) return std::nullopt;
  if (IsDirectory(directory)) {
    g_melt.known_directory = directory;
    return std::nullopt;
  }
  // Components begin behind a drive prefix or a leading "\".
  size_t at = 0;
  if (directory.size() >= 2 && directory[1] == ':') at = 2;
  while (at < directory.size() && directory[at] == '\\') ++at;
  size_t start = 0, stop = 0;
  while (NextComponent(directory, &at, &start, &stop)) {
    const std::string prefix = directory.substr(0, stop);
    // A leading part of the directory found to exist for an earlier member is there.
    const std::string& known = g_melt.known_directory;
    if (known.size() >= prefix.size() && known.compare(0, prefix.size(), prefix) == 0 &&
        (known.size() == prefix.size() || known[prefix.size()] == '\\'))
      continue;
    uint16_t attributes = 0;
    if (dos::GetFileAttributes(prefix, &attributes) == dos::kOk) {
      if (attributes & dos::kDirectory) continue;
      return FollowOrEdited(CannotMakeBox(directory.substr(start)));
    }
    if (!g_melt.make_all) {
      const int answer = Ask(6, "Make directory",
                             {"Can not find directory system", directory.substr(start),
                              "Make directory?"},
                             {" Make", " All", " New", " Path", " Skip", "Cancel"}, 6, 1);
      if (answer == 2) g_melt.make_all = true;
      if (answer >= 3) {
        static constexpr Choice kChoices[] = {Choice::kNew, Choice::kPath, Choice::kSkip,
                                              Choice::kCancel};
        return FollowOrEdited(kChoices[std::min(answer, 6) - 3]);
      }
    }
    // " Make": this component and every one after it, the destination's own with the
    // user's path, the member's beneath the destination without following any link.
    size_t next = start, made_start = 0, made_stop = 0;
    while (NextComponent(directory, &next, &made_start, &made_stop) &&
           made_start < destination_.size())
      MakeUserDirectory(directory.substr(0, made_stop));
    const size_t relative_end = DirectoryPartEnd(relative_);
    if (relative_end != std::string::npos) {
      const OutputStatus made =
          MakeMemberDirectories(destination_, std::string_view(relative_).substr(0, relative_end));
      if (made == OutputStatus::kLinkInTheWay || made == OutputStatus::kNameNotHostable)
        return Refusal(made);
    }
    if (IsDirectory(directory)) {
      g_melt.known_directory = directory;
      return std::nullopt;
    }
    return FollowOrEdited(CannotMakeBox(directory.substr(start)));
  }
  return std::nullopt;
}

MemberResult MemberMelt::Run() {
  DecodingContext context;
  for (;;) {
    edited_ = false;
    if (!IsHostableName(relative_)) return Refusal(OutputStatus::kNameNotHostable);
    if (member_.file_type == kTypeDirectory) {
      if (auto r = MakeDirectoryEntry()) {
        if (edited_) continue;
        return *r;
      }
      return kMemberDone;
    }
    // While the directories of the output path are missing nothing can stand at the path
    // itself, so they are settled first; then creating the output (without replacing)
    // tells whether a file or a directory is in the way.
    if (auto r = MakeDirectories()) {
      if (edited_) continue;
      return *r;
    }
    PendingOutput pending;
    const bool text = member_.file_type == kTypeText;
    OutputStatus opened = CreateMeltOutput(destination_, relative_, false, text, &pending.output);
    if (opened == OutputStatus::kExists) {
      if (auto r = ConfirmReplace()) {
        if (edited_) continue;
        return *r;
      }
      opened = CreateMeltOutput(destination_, relative_, true, text, &pending.output);
    }
    std::optional<MemberResult> r;
    switch (opened) {
      case OutputStatus::kOk:
        break;
      case OutputStatus::kExists:  // appeared since it was looked at
        continue;
      case OutputStatus::kDirectoryInTheWay:
        r = Follow(DirectoryBox());
        break;
      case OutputStatus::kFileInTheWay:
        r = Follow(CannotMakeBox(output_path_.substr(0, DirectoryPartEnd(output_path_))));
        break;
      case OutputStatus::kLinkInTheWay:
      case OutputStatus::kNameNotHostable:
        return Refusal(opened);
      case OutputStatus::kIsTheArchive:
        r = Follow(OpenErrorBox("Error - The file is the archive being read"));
        break;
      default:
        r = Follow(OpenErrorBox("Error - Cannot open file"));
        break;
    }
    if (r) return *r;
    if (opened != OutputStatus::kOk) continue;
    // A binary file from another system may not be what the user wants here.
    if (member_.file_type == kTypeBinary && member_.host_os != kHostMsDos &&
        Ask(8, "OS",
            {"Warning - Binary file", output_path_, "is from different OS! Melt this file?"},
            {"  OK", " Skip"}, 2, 1) == 2)
      return kMemberSkipped;
    if (member_.original_size == 0) return Finish(pending);
    context.output = &pending.output.stream;
    context.output_path.clear();  // the temporary file is the output's to delete
    context.progress_lines[0] = name_;
    context.progress_lines[1] = "to";
    context.progress_lines[2] = output_path_;
    context.progress_line_count = 3;
    const MemberResult decoded = DecodeMember(d_, panel_, member_, ExtractMode::kMelt, context);
    if (decoded != kMemberDone) return decoded;
    if (!CrcPassed(context)) {
      AbandonMeltOutput(&pending.output);
      const MemberResult answer = CrcErrorBox(d_, output_path_);
      panel_.Redraw();
      return answer;
    }
    if (member_.flags & kFlagVolume) {
      ContinuedOutput continued;
      continued.context = &context;
      continued.discard = [&] { AbandonMeltOutput(&pending.output); };
      continued.crc_error_name = [&] { return output_path_; };
      const MemberResult parts =
          VolumeContinuation(d_, panel_, ExtractMode::kMelt, member_, continued);
      if (parts != kMemberDone) return parts;
      const MemberResult finished = Finish(pending);
      return finished == kMemberDone ? kMemberStop : finished;
    }
    return Finish(pending);
  }
}

std::optional<MemberResult> MemberMelt::MakeDirectoryEntry() {
  switch (ProbeOutput(destination_, relative_)) {
    case OutputKind::kDirectory:
      return std::nullopt;
    case OutputKind::kFile:
      // A file of that name: it stays, as the directory cannot be made in its place.
      return ConfirmReplace();
    case OutputKind::kNothing:
      break;
  }
  if (auto r = MakeDirectories()) return r;
  const OutputStatus made = MakeMemberDirectories(destination_, relative_);
  if (made == OutputStatus::kLinkInTheWay || made == OutputStatus::kNameNotHostable)
    return Refusal(made);
  return std::nullopt;
}

MemberResult MemberMelt::Finish(PendingOutput& pending) {
  const bool read_only = member_.host_os == kHostMsDos && (member_.attributes & dos::kReadOnly);
  switch (FinishMeltOutput(&pending.output, member_.date_time, read_only)) {
    case OutputStatus::kOk:
      return kMemberDone;
    case OutputStatus::kWriteFailed: {
      const int answer = d_.WriteErrorBox();
      panel_.Redraw();
      return answer == 1 ? kMemberSkipped : kMemberStop;
    }
    default:
      return Refuse("Error - Cannot put the melted file in place");
  }
}

}  // namespace

std::string NormaliseDestination(std::string_view typed) {
  std::string out = paths::TypedPath(typed);
  if (out.size() == 2 && out[1] == ':') out += '.';
  if (!out.empty() && out.back() != '\\' && out.back() != ':') out += '\\';
  return out;
}

MemberResult MeltMember(uint16_t index, bool with_paths, UserDialogs& d, CommandPanel& panel) {
  const FileEntry member = LoadMember(index);
  const std::string full = ReadFullName(d, member);
  // Without paths the member goes under the file-name part of its stored name, in full:
  // the panel's short name may be a shortened form of it.
  std::string name = with_paths ? full : std::string(FileNamePart(full));
  g_extraction.name_buffer = name;
  switch (CheckMember(d, panel, member)) {
    case CheckOutcome::kSkip:
    case CheckOutcome::kVolumeLabel:
      return kMemberSkipped;
    case CheckOutcome::kStop:
      return kMemberStop;
    case CheckOutcome::kProceed:
    case CheckOutcome::kNoData:
      break;
  }
  return MemberMelt(d, panel, member, std::move(name)).Run();
}

void MeltCommand(bool with_paths, UserDialogs& d, CommandPanel& panel) {
  BeginSelection();
  g_melt.make_all = false;
  g_melt.overwrite_all = false;
  g_melt.known_directory.clear();
  ForgetMeltDestination();
  const int key = d.PathEditor(5, with_paths ? "Melt with full path from name to" : "Melt to",
                               {"Enter the directory to store selected files to"},
                               kDestinationWidth, &g_melt.destination);
  if (key == 0) {
    g_melt.destination = NormaliseDestination(g_melt.destination);
    panel.Redraw();
    SelectionBatch(panel, [&](uint16_t index) { return MeltMember(index, with_paths, d, panel); });
  }
  ForgetMeltDestination();
  EndSelection(panel);
}

}  // namespace kez
