#include "viewer/commands/view.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <random>

#include "archive/archive_state.h"
#include "archive/format.h"
#include "platform/dos_files.h"
#include "platform/exit_cleanup.h"
#include "platform/paths.h"
#include "viewer/commands/command_keys.h"
#include "viewer/commands/melt_output.h"
#include "viewer/commands/run_program.h"
#include "viewer/commands/viewer_choice.h"
#include "viewer/host_detection.h"
#include "viewer/start_options.h"
#include "viewer/ui/screen_dialogs.h"

namespace kez {

ViewState g_view;

namespace {

enum class DirectoryStatus {
  kReady,            // ours, held open
  kRootClosed,       // the host does not let the user write the drive's root
  kUnusable,         // missing drive, or a name there that is not ours to use
};

// The drive of this view: the /vX drive exactly; else the drive of the archive's full name,
// or the current drive when the name has none.
char SettleViewDrive() {
  if (g_start_options.view_drive_given) return g_start_options.view_drive;
  const std::string& name = g_archive.name;
  if (name.size() >= 2 && name[1] == ':') return paths::UpperCase(name[0]);
  return char('A' + dos::GetCurrentDrive());
}

// A fresh name for the directory: "~KEZ", four letters or digits, ".~$~".
std::string FreshDirectoryName() {
  static std::mt19937 random(std::random_device{}() ^ uint32_t(getpid()));
  static constexpr char kSigns[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name(kViewDirectoryPrefix);
  for (int i = 0; i < 4; ++i) name += kSigns[random() % (sizeof kSigns - 1)];
  return name + std::string(kViewDirectoryExtension);
}

// A real directory of the user's own that nobody else may write: anything else lets
// somebody else choose where the member goes and what becomes of it.
bool PrivateDirectory(const std::string& host, struct stat* st) {
  return lstat(host.c_str(), st) == 0 && S_ISDIR(st->st_mode) && st->st_uid == geteuid() &&
         !(st->st_mode & (S_IWGRP | S_IWOTH));
}

// Makes a directory of a fresh name at the drive's root, for the user alone, and holds it
// open. A name that is taken (another viewer's, one left by a viewer that was killed, or
// someone else's) is passed over for another. A directory that an earlier view of this run
// left because the viewer program put a file into it is used again.
DirectoryStatus PrepareDirectory(char drive) {
  ViewState& v = g_view;
  const std::string root = paths::DriveRoot(drive);
  if (root.empty()) return DirectoryStatus::kUnusable;
  struct stat named;
  bool made = !v.left_directory.empty() && v.left_directory[0] == drive &&
              PrivateDirectory(v.left_host_directory, &named);
  if (made) {
    v.directory = v.left_directory;
    v.host_directory = v.left_host_directory;
  }
  v.left_directory.clear();
  constexpr int kNamesTried = 100;
  for (int i = 0; i < kNamesTried && !made; ++i) {
    const std::string name = FreshDirectoryName();
    v.directory = std::string{drive} + ":\\" + name;
    v.host_directory = (root == "/" ? "" : root) + "/" + name;
    made = mkdir(v.host_directory.c_str(), 0700) == 0;
    if (!made && (errno == EACCES || errno == EPERM || errno == EROFS))
      return DirectoryStatus::kRootClosed;
    if (!made && errno != EEXIST) return DirectoryStatus::kUnusable;
    // Made now, it must still be the directory made, when it is opened below.
    if (made && !PrivateDirectory(v.host_directory, &named)) return DirectoryStatus::kUnusable;
  }
  if (!made) return DirectoryStatus::kUnusable;
  v.directory_token = platform::RegisterTemporaryDirectory(v.directory);
  v.directory_ours = true;
  if (confined::OpenDestination(v.directory, false, &v.destination) != confined::kOk)
    return DirectoryStatus::kUnusable;
  struct stat held;
  if (fstat(v.destination.fd, &held) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino) {
    confined::CloseDestination(&v.destination);
    return DirectoryStatus::kUnusable;
  }
  return DirectoryStatus::kReady;
}

// The file being written goes, unnamed as it still is.
void DiscardFile() {
  ViewState& v = g_view;
  if (dos::StreamIsOpen(v.stream)) dos::StreamClose(&v.stream);
  if (v.writing) confined::AbandonOutput(&v.file);
  v.writing = false;
}

// Whatever of the view is still there goes: the stream, the unnamed or named file, the
// directory unless something else is in it. at_exit: the program is ending (abort path,
// exit code 255, a fatal screen), and the layer's current directories no longer matter.
void RemoveWhatIsLeft(bool at_exit) {
  ViewState& v = g_view;
  DiscardFile();
  if (!v.host_file.empty()) {
    if (at_exit) unlink(v.host_file.c_str());
    else dos::DeleteFile(v.file_path);
    v.host_file.clear();
  }
  platform::ForgetTemporaryFile(v.cleanup_token);
  v.cleanup_token = -1;
  confined::CloseDestination(&v.destination);
  if (v.directory_ours) {
    const bool removed = at_exit ? rmdir(v.host_directory.c_str()) == 0
                                 : dos::RemoveDirectory(v.directory) == dos::kOk;
    if (!removed && !at_exit) {
      v.left_directory = v.directory;
      v.left_host_directory = v.host_directory;
    }
  }
  platform::ForgetTemporaryFile(v.directory_token);
  v.directory_token = -1;
  v.directory_ours = false;
  v.abort_registered = false;
}

void RemoveAtExit() {
  if (g_view.abort_registered) RemoveWhatIsLeft(true);
}

// Discards the output and the directory however ViewMember returns.
struct ViewRun {
  ViewRun() {
    static const bool registered = std::atexit(RemoveAtExit) == 0;
    (void)registered;
    g_view.abort_registered = true;
  }
  ~ViewRun() { RemoveWhatIsLeft(false); }
  ViewRun(const ViewRun&) = delete;
  ViewRun& operator=(const ViewRun&) = delete;
};

void CannotOpenBox(UserDialogs& d, CommandPanel& panel) {
  d.MessageBox(8, "Error", {"Error - Cannot open file", g_view.file_path}, {"Cancel"}, 1, 1);
  panel.Redraw();
}

// The temporary file, unnamed until it is complete; text mode for a text member.
bool CreateViewFile(std::string_view name, bool text) {
  ViewState& v = g_view;
  if (confined::CreateOutput(v.destination, name, false, &v.file) != confined::kOk) return false;
  dos::StreamAttach(&v.stream, v.file.handle,
                    text ? dos::StreamMode::kWriteText : dos::StreamMode::kWriteBinary);
  v.file.handle = dos::kNoHandle;  // the stream's now
  v.writing = true;
  return true;
}

enum class Named { kDone, kWriteFailed, kCannotName };

// The file is complete: it gets its name (only where none stands) and stays registered
// with the signal cleanup until it is deleted.
Named NameViewFile() {
  ViewState& v = g_view;
  const bool written = dos::StreamClose(&v.stream) == dos::kOk;
  if (!written) {
    DiscardFile();
    return Named::kWriteFailed;
  }
  const std::string host_name = v.file.final_name;
  const confined::Result r = confined::CommitOutput(&v.file, 0, 0);
  v.writing = false;
  if (r != confined::kOk) return Named::kCannotName;
  v.host_file = v.host_directory + "/" + host_name;
  v.cleanup_token = platform::RegisterTemporaryFile(v.file_path);
  return Named::kDone;
}

// The argument a direct viewer gets: the file's host path, which a host program can open
// and one of ours turns back into the DOS path. Host paths travel as code page text.
std::string ViewerArgument(const ViewerChoice& choice) {
  if (choice.kind != ViewerKind::kDirect) return choice.argument;
  const std::optional<std::string> host = paths::ToHost(choice.argument);
  if (!host) return choice.argument;
  return paths::Utf8ToCodePage(*host).value_or(choice.argument);
}

// Runs the chosen program in the temporary directory, on the view drive, and puts the
// current drive and the view drive's current directory back as they were.
void RunChosenProgram(const ViewerChoice& choice, CommandPanel& panel) {
  ViewState& v = g_view;
  const uint8_t drive = dos::GetCurrentDrive();
  dos::SelectDrive(uint8_t(v.view_drive - 'A'));
  const std::optional<paths::DirectoryMark> mark = paths::MarkCurrentDirectory(v.view_drive);
  dos::ChangeDirectory(v.directory);
  RunProgram(choice.program, ViewerArgument(choice), panel);
  if (!choice.batch_file.empty()) dos::DeleteFile(choice.batch_file);
  if (!mark || !paths::ReturnToDirectory(*mark))
    dos::ChangeDirectory(std::string{v.view_drive} + ":\\");
  // The directory is left now, so it can go with the file.
  RemoveWhatIsLeft(false);
  dos::SelectDrive(drive);
}

}  // namespace

void ViewMember(uint16_t index, UserDialogs& d, CommandPanel& panel) {
  ViewState& v = g_view;
  if (index >= g_archive.member_count) return;  // an empty panel has no cursor member
  const FileEntry member = LoadMember(index);
  panel.Redraw();
  ViewRun run;
  // The file is named after the file-name part of the stored name, in full.
  const std::string full = ReadFullName(d, member);
  const std::string shown(FileNamePart(full));
  const std::string name = RelativeMemberName(shown);

  char drive = SettleViewDrive();
  DirectoryStatus directory = PrepareDirectory(drive);
  if (directory == DirectoryStatus::kRootClosed && !g_start_options.view_drive_given) {
    drive = kTemporaryDrive;
    directory = PrepareDirectory(drive);
  }
  v.view_drive = drive;
  v.file_path = v.directory + "\\" + shown;
  g_extraction.name_buffer = v.file_path;

  if (directory == DirectoryStatus::kReady && !name.empty() &&
      ProbeOutput(v.directory + "\\", name) != OutputKind::kNothing) {
    CannotOpenBox(d, panel);
    return;
  }
  if (CheckMember(d, panel, member) != CheckOutcome::kProceed) {
    panel.Redraw();
    return;
  }
  if (directory != DirectoryStatus::kReady || name.empty() ||
      !CreateViewFile(name, member.file_type == kTypeText)) {
    CannotOpenBox(d, panel);
    return;
  }
  if (member.file_type == kTypeBinary && member.host_os != kHostMsDos) {
    const int answer = d.MessageBox(
        8, "OS", {"Warning - Binary file", v.file_path, "is from different OS! Melt this file?"},
        {"  OK", " Skip"}, 2, 1);
    panel.Redraw();
    if (answer == 2) return;
  }
  DecodingContext context;
  context.output = &v.stream;
  context.output_path.clear();  // the unnamed file is ours to discard
  context.progress_line_count = 0;
  if (DecodeMember(d, panel, member, ExtractMode::kView, context) != kMemberDone) {
    DiscardFile();
    panel.Redraw();
    return;
  }
  if (!CrcPassed(context)) {
    DiscardFile();
    CrcErrorBox(d, v.file_path);
    panel.Redraw();
    return;
  }
  if (member.flags & kFlagVolume) {
    ContinuedOutput continued;
    continued.context = &context;
    continued.discard = DiscardFile;
    continued.crc_error_name = [] { return g_view.file_path; };
    if (VolumeContinuation(d, panel, ExtractMode::kView, member, continued) != kMemberDone) return;
  }
  switch (NameViewFile()) {
    case Named::kDone:
      break;
    case Named::kWriteFailed:
      d.WriteErrorBox();
      panel.Redraw();
      return;
    case Named::kCannotName:
      CannotOpenBox(d, panel);
      return;
  }
  const ViewerChoice choice =
      ChooseViewer(ViewedFileOf(v.file_path), g_host_shell, g_archive.name);
  if (choice.program.empty()) {
    // Nothing shows this file (no program for its type, or the programs are not where
    // they are looked for): the user is told, rather than left wondering what F3 did.
    d.MessageBox(8, "View", {"No viewer program found for", shown}, {"  OK"}, 1, 1);
    panel.Redraw();
    return;
  }
  RunChosenProgram(choice, panel);
  panel.DrawSelectionTotals();
}

void ViewKey() {
  ViewMember(TheCommandPanel().CursorIndex(), TheScreenDialogs(), TheCommandPanel());
}

}  // namespace kez
