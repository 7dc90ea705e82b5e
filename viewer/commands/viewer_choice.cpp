#include "viewer/commands/viewer_choice.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "archive/archive_name.h"
#include "archive/name_pattern.h"
#include "platform/dos_exec.h"
#include "platform/dos_files.h"
#include "platform/dos_stream.h"
#include "platform/environment.h"
#include "platform/paths.h"

namespace kez {
namespace {

// Lines of the shells' files longer than this are no lines those shells wrote; they are
// passed over whole rather than cut into a command that nobody meant.
constexpr size_t kMaxLineLength = 512;
constexpr size_t kMaxViewerText = 79;
constexpr int kBatchNames = 30;
constexpr std::string_view kConvertedPicture = "VIEWER.$$$";

// ---- Reading the shells' text files ----

// A text file read line by line as a DOS program reads it in text mode: a line ends at a
// line feed, a carriage return before it is dropped, Ctrl-Z ends the file.
struct LineReader {
  dos::Stream stream;
  bool ended = false;
};

// Opens a shell file only when nobody but its owner could have written it.
bool OpenLines(LineReader* reader, const std::string& path) {
  if (!dos::IsTrustworthy(path)) return false;
  return dos::StreamOpen(&reader->stream, path, dos::StreamMode::kReadBinary) == dos::kOk;
}

void CloseLines(LineReader* reader) {
  if (dos::StreamIsOpen(reader->stream)) dos::StreamClose(&reader->stream);
}

// The next line that is not too long; false at the end of the file.
bool NextLine(LineReader* reader, std::string* line) {
  while (!reader->ended) {
    line->clear();
    bool too_long = false;
    bool any = false;
    for (;;) {
      int c = dos::StreamGetc(&reader->stream);
      if (c < 0 || c == 0x1A) {
        reader->ended = true;
        break;
      }
      any = true;
      if (c == '\n') break;
      if (line->size() < kMaxLineLength + 1) {
        line->push_back(char(c));
      } else {
        too_long = true;
      }
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    if (reader->ended && !any) return false;
    if (!too_long && line->size() <= kMaxLineLength) return true;
  }
  return false;
}

// ---- The programs' tables ----

struct GenericViewer {
  std::string_view extension, program;
};
constexpr std::array<GenericViewer, 13> kGenericViewers = {{
    {"KEZ", "KEZVIEW.EXE"},
    {"DB", "PARAVIEW.EXE"},
    {"DBF", "DBVIEW.EXE"},
    {"PCX", "PCXVIEW.EXE"},
    {"RBF", "RBVIEW.EXE"},
    {"RXD", "REFVIEW.EXE"},
    {"WK1", "123VIEW.EXE"},
    {"WKQ", "123VIEW.EXE"},
    {"WKS", "123VIEW.EXE"},
    {"WKT", "123VIEW.EXE"},
    {"WR1", "123VIEW.EXE"},
    {"WRK", "123VIEW.EXE"},
    {"XLS", "123VIEW.EXE"},
}};
constexpr std::string_view kDefaultViewer = "WPVIEW.EXE";

struct Converter {
  std::string_view extension;
  ViewerKind kind;
  std::string_view converter;  // empty: the picture viewer reads the file itself
};
constexpr std::array<Converter, 16> kConverters = {{
    {"BMP", ViewerKind::kBitmapBatch, ""},
    {"CLP", ViewerKind::kBitmapBatch, "CLP2DIB.EXE"},
    {"DIB", ViewerKind::kBitmapBatch, ""},
    {"GIF", ViewerKind::kBitmapBatch, ""},
    {"ICO", ViewerKind::kBitmapBatch, "ICO2DIB.EXE"},
    {"MSP", ViewerKind::kBitmapBatch, "MSP2DIB.EXE"},
    {"PCT", ViewerKind::kBitmapBatch, "PCT2DIB.EXE"},
    {"PCX", ViewerKind::kBitmapBatch, ""},
    {"TIF", ViewerKind::kBitmapBatch, "TIF2DIB"},
    {"WPB", ViewerKind::kBitmapBatch, "WPB2DIB.EXE"},
    {"DRW", ViewerKind::kVectorBatch, "DRW2WMF.EXE"},
    {"GRF", ViewerKind::kVectorBatch, ""},
    {"PIC", ViewerKind::kVectorBatch, "DRAW2WMF.EXE"},
    {"WPG", ViewerKind::kVectorBatch, ""},
    {"WPV", ViewerKind::kVectorBatch, "WPV2WMF.EXE"},
    {"WMF", ViewerKind::kVectorBatch, ""},
}};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (paths::UpperCase(a[i]) != paths::UpperCase(b[i])) return false;
  }
  return true;
}

const Converter* FindConverter(std::string_view extension) {
  for (const Converter& c : kConverters) {
    if (SameIgnoringCase(c.extension, extension)) return &c;
  }
  return nullptr;
}

// ---- Programs ----

// The shell's directory with its "\" (or ":"), where its programs and files are named.
// A shell known by its name alone has none: its files are then not looked for at all, as
// they would be taken from the directory the user works in.
std::string ShellDirectory(const HostShell& shell) {
  return shell.program_path.substr(0, shell.directory_end);
}

bool HasDirectory(const HostShell& shell) { return shell.directory_end > 0; }

ViewerChoice Direct(const ViewedFile& file, std::string program) {
  ViewerChoice choice;
  choice.program = std::move(program);
  choice.argument = file.path;
  return choice;
}

// A viewer program along PATH (which ends with the directory of the programs installed
// with this one), never from the directory the user works in.
std::string FindOnPath(std::string_view program) {
  return dos::SearchPath(program, dos::Search::kPathOnly);
}

// A viewer program in the shell's directory. When the shell's directory has no trustworthy
// program of that name (a shell set up by hand on this host rarely has them all), the
// program of the same name along PATH shows the file instead.
std::string ShellProgram(const std::string& directory, std::string_view name) {
  std::string found = dos::SearchPath(directory + std::string(name), dos::Search::kPathOnly);
  if (!found.empty()) return found;
  size_t start = name.find_last_of("\\:");
  return FindOnPath(name.substr(start == std::string_view::npos ? 0 : start + 1));
}

std::string CommandProcessor() { return dos::GetEnv("COMSPEC").value_or("C:\\COMMAND.COM"); }

// The batch file and the converted picture lie beside the viewed file, in the view
// directory that view made for this run and for the user alone: in TEMP (often the shared
// /tmp) their fixed names could be planted, and a converter would write through a planted
// link.
std::string WorkDirectory(const ViewedFile& file) {
  const size_t end = file.path.find_last_of("\\:");
  return end == std::string::npos ? std::string() : file.path.substr(0, end + 1);
}

// ---- The batch file ----

// Text as the command processor must receive it: "%" doubled so that it passes through,
// and a text with blanks or quotes in quotes (a quote inside doubled), so that a name stays
// one argument.
std::string BatchText(std::string_view text) {
  std::string doubled;
  for (char c : text) {
    doubled += c;
    if (c == '%') doubled += '%';
  }
  if (doubled.find_first_of(" \t\"") == std::string::npos) return doubled;
  std::string quoted = "\"";
  for (char c : doubled) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + '"';
}

struct BatchFile {
  dos::Stream stream;
  std::string path;
};

// Creates the first free "~VIEWnn.BAT" in the view directory. Each name is created
// exclusively: a file or link that is already there is never opened, never appended to.
bool CreateBatch(const ViewedFile& file, BatchFile* batch) {
  const std::string temp = WorkDirectory(file);
  for (int number = 0; number < kBatchNames; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "~VIEW%02i.BAT", number);
    dos::Handle handle = dos::kNoHandle;
    dos::Error error = dos::CreateNewFile(temp + name, 0, &handle);
    if (error == dos::kFileExists) continue;
    if (error != dos::kOk) return false;
    batch->path = temp + name;
    dos::StreamAttach(&batch->stream, handle, dos::StreamMode::kWriteText);
    return true;
  }
  return false;
}

void WriteBatch(BatchFile* batch, std::string_view text) {
  dos::StreamWrite(&batch->stream, text.data(), text.size());
}

// Closes the batch file; a batch that could not be written whole is deleted, since the
// command processor would run a cut command.
bool FinishBatch(BatchFile* batch) {
  bool complete = !dos::StreamError(batch->stream);
  complete = dos::StreamClose(&batch->stream) == dos::kOk && complete;
  if (!complete) dos::DeleteFile(batch->path);
  return complete;
}

void DiscardBatch(BatchFile* batch) {
  dos::StreamClose(&batch->stream);
  dos::DeleteFile(batch->path);
}

ViewerChoice BatchChoice(ViewerKind kind, const BatchFile& batch) {
  ViewerChoice choice;
  choice.kind = kind;
  choice.program = CommandProcessor();
  choice.argument = "/C" + batch.path;
  choice.batch_file = batch.path;
  return choice;
}

// ---- Generic rules: the Norton Commander 3.0 viewer programs ----

bool IsVolumeExtension(std::string_view e) {
  return e.size() == 3 && e[0] == 'K' && e[1] >= '0' && e[1] <= '9' && e[2] >= '0' && e[2] <= '9';
}

ViewerChoice GenericRules(const ViewedFile& file) {
  if (!file.dot_found || file.extension.empty() || IsVolumeExtension(file.extension)) {
    return Direct(file, "");
  }
  std::string_view program = kDefaultViewer;
  for (const GenericViewer& v : kGenericViewers) {
    if (v.extension == file.extension) program = v.program;
  }
  return Direct(file, FindOnPath(program));
}

// ---- Norton Commander 4.0 rules ----

// A viewer text from NC.CFG names a program up to its first blank. The name is held whole,
// not cut to the twelve characters of a DOS name, since a host name may be longer.
std::string ViewerName(const std::string& text) {
  size_t end = 0;
  while (end < text.size() && uint8_t(text[end]) > ' ') ++end;
  return text.substr(0, end);
}

ViewerChoice NortonCommander4Rules(const ViewedFile& file, const HostShell& shell) {
  const std::string d = ShellDirectory(shell);
  LineReader reader;
  if (!HasDirectory(shell) || !OpenLines(&reader, d + "NC.CFG")) return GenericRules(file);
  std::string line, viewer, matched;
  bool catch_all = false;
  while (NextLine(&reader, &line)) {
    if (!line.empty() && line[0] == '~') {
      viewer = line.substr(1, kMaxViewerText);
    } else if (!line.empty() && line[0] == '$' && !viewer.empty()) {
      std::string pattern = line.substr(1, line.find(',') - 1);
      if (pattern.find('.') == std::string::npos) continue;
      if (NameMatch(pattern, file.name)) {
        matched = ViewerName(viewer);
        catch_all = pattern.rfind("*.*", 0) == 0;
        break;
      }
    }
  }
  CloseLines(&reader);
  if (!matched.empty() && !catch_all) return Direct(file, ShellProgram(d, matched));

  const Converter* converter = FindConverter(file.extension);
  if (!converter) {
    return Direct(file, ShellProgram(d, matched.empty() ? std::string(kDefaultViewer) : matched));
  }
  BatchFile batch;
  if (!CreateBatch(file, &batch)) return Direct(file, ShellProgram(d, kDefaultViewer));
  const std::string t = WorkDirectory(file);
  const std::string converted = t + std::string(kConvertedPicture);
  const bool converts = !converter->converter.empty();
  const std::string_view picture_viewer =
      converter->kind == ViewerKind::kBitmapBatch ? "BITMAP.EXE" : "VECTOR.EXE";
  WriteBatch(&batch, "@echo off\n");
  if (converts) {
    WriteBatch(&batch, BatchText(d + std::string(converter->converter)) + " " +
                           BatchText(file.path) + " " + BatchText(converted) + "\n");
  }
  WriteBatch(&batch, BatchText(d + std::string(picture_viewer)) + " " +
                         BatchText(converts ? converted : file.path) + " " + BatchText(t) + "\n");
  if (converts) WriteBatch(&batch, "DEL " + BatchText(converted) + " >NUL\n");
  if (!FinishBatch(&batch)) return Direct(file, ShellProgram(d, kDefaultViewer));
  return BatchChoice(converter->kind, batch);
}

// ---- Volkov Commander rules ----

bool IsBlankByte(char c) { return uint8_t(c) <= ' ' || uint8_t(c) >= 128; }

// The command text of a body line with the file put in where "!" asks for it.
std::string Substitute(std::string_view body, const ViewedFile& file, bool* had_mark) {
  while (!body.empty() && (uint8_t(body.back()) < ' ' || body.back() == ' ')) body.remove_suffix(1);
  std::string out;
  const std::string& f = file.path;
  const bool has_drive = f.size() >= 2 && f[0] >= 'A' && f[0] <= 'Z' && f[1] == ':';
  *had_mark = false;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '!') {
      out += body[i];
      continue;
    }
    *had_mark = true;
    std::string_view next = body.substr(i + 1);
    if (next.rfind("!", 0) == 0) {
      out += '!';
      ++i;
    } else if (next.rfind(":", 0) == 0) {
      char drive = has_drive ? f[0] : char('A' + dos::GetCurrentDrive());
      out += drive;
      out += ':';
      ++i;
    } else if (next.rfind("\\", 0) == 0) {
      std::string_view directory = std::string_view(f).substr(has_drive ? 2 : 0);
      directory = directory.substr(0, directory.rfind('\\') + 1);
      std::string text =
          directory.rfind("\\", 0) == 0 ? std::string(directory) : "\\" + std::string(directory);
      if (text.back() != '\\') text += '\\';
      out += BatchText(text);
      ++i;
    } else if (next.rfind(".!", 0) == 0) {
      out += BatchText(file.name);
      i += 2;
    } else {
      // The name without its extension; the character behind the "!" stays.
      out += BatchText(std::string_view(file.name).substr(0, file.name.find('.')));
    }
  }
  return out;
}

ViewerChoice VolkovCommanderRules(const ViewedFile& file, const HostShell& shell,
                                  std::string_view archive_name) {
  LineReader reader;
  const std::string local =
      std::string(archive_name.substr(0, FileNamePartAt(archive_name))) + "VCVIEW.EXT";
  if (!OpenLines(&reader, local) &&
      (!HasDirectory(shell) || !OpenLines(&reader, ShellDirectory(shell) + "VCVIEW.EXT"))) {
    return GenericRules(file);
  }
  enum class State { kSearching, kInEntry } state = State::kSearching;
  BatchFile batch;
  int body_lines = 0;
  bool first_had_mark = false;
  std::string line;
  auto body_line = [&](std::string_view text) {
    size_t start = 0;
    while (start < text.size() && IsBlankByte(text[start])) ++start;
    text = text.substr(start);
    if (text.empty() || text[0] == '\'') return;
    bool had_mark = false;
    std::string command = Substitute(text, file, &had_mark);
    if (body_lines > 0) WriteBatch(&batch, "\n");
    if (body_lines == 0) first_had_mark = had_mark;
    WriteBatch(&batch, command);
    ++body_lines;
  };
  while (NextLine(&reader, &line)) {
    const bool body = line.empty() || IsBlankByte(line[0]) || line.find(':') == std::string::npos;
    if (!body && line[0] == '\'') continue;
    if (body) {
      if (state == State::kInEntry) body_line(line);
      continue;
    }
    if (state != State::kSearching) break;
    const size_t colon = line.find(':');
    size_t mask_end = 0;
    while (mask_end < colon && !IsBlankByte(line[mask_end])) ++mask_end;
    if (!NamePartMatch(line.substr(0, mask_end), file.extension)) continue;
    if (!CreateBatch(file, &batch)) continue;
    state = State::kInEntry;
    body_line(std::string_view(line).substr(colon + 1));
  }
  CloseLines(&reader);
  if (state == State::kSearching) return GenericRules(file);
  // An entry without a command would run nothing sensible: the file is shown as if no
  // entry had matched.
  if (body_lines == 0) {
    DiscardBatch(&batch);
    return GenericRules(file);
  }
  if (body_lines == 1 && !first_had_mark) WriteBatch(&batch, " " + BatchText(file.path));
  WriteBatch(&batch, "\n");
  if (!FinishBatch(&batch)) return GenericRules(file);
  return BatchChoice(ViewerKind::kCommandBatch, batch);
}

}  // namespace

ViewedFile ViewedFileOf(std::string_view path) {
  ViewedFile file;
  file.path = std::string(path);
  file.name = std::string(path.substr(FileNamePartAt(path)));
  const size_t tail = std::min<size_t>(4, file.name.size());
  const size_t dot = file.name.rfind('.');
  if (dot != std::string::npos && dot >= file.name.size() - tail) {
    file.dot_found = true;
    file.extension = file.name.substr(dot + 1);
    for (char& c : file.extension) c = paths::UpperCase(c);
  }
  return file;
}

ViewerChoice ChooseViewer(const ViewedFile& file, const HostShell& shell,
                          std::string_view archive_name) {
  switch (shell.kind) {
    case kNortonCommander4: return NortonCommander4Rules(file, shell);
    case kVolkovCommander4: return VolkovCommanderRules(file, shell, archive_name);
    default: return GenericRules(file);
  }
}

}  // namespace kez
