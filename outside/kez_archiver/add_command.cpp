#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <random>

#include "archive/decoding.h"
#include "archive/format.h"
#include "outside/kez_archiver/archive_scan.h"
#include "outside/kez_archiver/archive_writer.h"
#include "outside/kez_archiver/commands.h"
#include "outside/kez_archiver/input_files.h"
#include "outside/kez_archiver/member_names.h"
#include "outside/kez_archiver/safe_files.h"
#include "platform/console_text.h"

namespace kez::archiver {
namespace {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* data, std::string* error) {
  dos::Handle h;
  if (dos::OpenFile(path, dos::Access::kRead, &h) != dos::kOk) {
    *error = "can't open " + path;
    return false;
  }
  uint32_t length = 0;
  dos::GetFileLength(h, &length);
  data->clear();
  data->reserve(length);
  uint8_t buffer[65536];
  for (;;) {
    size_t got = 0;
    if (dos::ReadFile(h, buffer, sizeof buffer, &got) != dos::kOk) {
      *error = "can't read " + path;
      dos::CloseFile(h);
      return false;
    }
    if (got == 0) break;
    if (data->size() + got > 0xFFFFFFFFu) {
      *error = path + " is larger than 4 GB";
      dos::CloseFile(h);
      return false;
    }
    data->insert(data->end(), buffer, buffer + got);
  }
  dos::CloseFile(h);
  return true;
}

// A text member holds lines ending in LF, as a DOS program reading the file in text mode
// sees them; extraction writes each LF back as CR LF. Text keeps only 7 bits per byte, so a
// file with bytes of 80h and above is kept as binary rather than changed.
bool MakeText(std::vector<uint8_t>* data) {
  if (std::any_of(data->begin(), data->end(), [](uint8_t b) { return b >= 0x80; })) return false;
  size_t out = 0;
  for (size_t i = 0; i < data->size(); ++i) {
    if ((*data)[i] == '\r' && i + 1 < data->size() && (*data)[i + 1] == '\n') continue;
    (*data)[out++] = (*data)[i];
  }
  data->resize(out);
  return true;
}

uint32_t Now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return PackDosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                         local.tm_min, local.tm_sec);
}

bool ReadComment(const std::string& path, std::string* comment, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  auto nul = std::find(bytes.begin(), bytes.end(), uint8_t(0));
  comment->assign(bytes.begin(), nul);
  return true;
}

}  // namespace

int AddCommand(Options& options, ConsoleDialogs& dialogs) {
  std::string error;
  if (options.garble && options.password.empty() && !AskPassword(options)) return kExitError;
  std::vector<InputFile> inputs;
  if (!GatherInputs(options, &inputs, &error)) {
    Complain(error);
    return kExitError;
  }
  // Later inputs of the same stored name win, as they would replace an archived member.
  for (size_t i = 0; i < inputs.size(); ++i)
    for (size_t j = i + 1; j < inputs.size(); ++j)
      if (SameName(inputs[i].stored_name, inputs[j].stored_name)) {
        inputs.erase(inputs.begin() + long(i--));
        break;
      }

  ArchiveWriter w;
  w.first_name = options.archive;
  w.volume_size = options.volume_size;
  w.dialogs = &dialogs;
  w.main_name = NamePart(options.archive);
  w.main_fields.date_time = Now();

  ScannedArchive old;
  dos::Handle old_file = dos::kNoHandle;
  if (PathExists(options.archive)) {
    if (options.volume_size) {
      Complain(options.archive + " exists: /v makes a new volume set");
      return kExitError;
    }
    if (dos::OpenFile(options.archive, dos::Access::kRead, &old_file) != dos::kOk) {
      Complain("can't open " + options.archive);
      return kExitError;
    }
    if (!ScanArchive(old_file, &old, &error) || (old.main.fields.flags & kFlagVolume)) {
      Complain(options.archive + ": " +
               (error.empty() ? "a volume of a set; members can't be added" : error));
      dos::CloseFile(old_file);
      return kExitError;
    }
    w.comment = old.main.comment;
    w.main_fields.flags = old.main.fields.flags;
  }
  if (!options.comment_file.empty() && !ReadComment(options.comment_file, &w.comment, &error)) {
    Complain(error);
    if (old_file != dos::kNoHandle) dos::CloseFile(old_file);
    return kExitError;
  }

  auto fail = [&](const std::string& message) {
    Complain(message);
    AbandonArchive(w);
    if (old_file != dos::kNoHandle) dos::CloseFile(old_file);
    return kExitError;
  };
  if (!StartArchive(w)) return fail(w.error);
  for (const StoredHeader& member : old.members) {
    bool replaced = std::any_of(inputs.begin(), inputs.end(), [&](const InputFile& in) {
      return SameName(in.stored_name, member.name);
    });
    if (!replaced && !CopyMember(w, member, old_file)) return fail(w.error);
  }

  std::mt19937 random{std::random_device{}()};
  std::vector<uint8_t> data;
  for (const InputFile& in : inputs) {
    NewMember m;
    m.name = in.stored_name;
    m.fields.date_time = in.date_time;
    m.fields.file_spec_position = FileSpecPosition(in.stored_name);
    m.fields.host_os = kHostMsDos;
    m.method = options.method;
    m.may_store = !options.method_chosen;
    data.clear();
    if (in.directory) {
      m.fields.file_type = kTypeDirectory;
      m.fields.attributes = dos::kDirectory;
      m.method = 0;
    } else {
      if (!ReadWholeFile(in.path, &data, &error)) return fail(error);
      m.fields.attributes =
          in.attributes & (dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive);
      m.fields.file_type = kTypeBinary;
      if (options.text) {
        if (MakeText(&data))
          m.fields.file_type = kTypeText;
        else
          std::printf("  %s has bytes beyond 7 bits: stored as binary\n",
                      console_text::Name(in.stored_name).c_str());
      }
    }
    m.data = data;
    uint8_t key[kMaxKeyLength];
    if (options.garble && !in.directory) {
      m.fields.flags |= kFlagGarbled;
      m.fields.password_modifier = uint8_t(random());
      for (size_t i = 0; i < options.password.size(); ++i)
        key[i] = uint8_t(uint8_t(options.password[i]) + m.fields.password_modifier);
      m.key = key;
      m.key_length = options.password.size();
    }
    std::printf("  Adding %s\n", console_text::Name(in.stored_name).c_str());
    if (!AddMember(w, m)) return fail(w.error);
  }
  if (old_file != dos::kNoHandle) dos::CloseFile(old_file);
  old_file = dos::kNoHandle;
  if (!FinishArchive(w)) return fail(w.error);
  std::printf("%zu file(s) added to %s\n", inputs.size(),
              console_text::Name(options.archive).c_str());
  return kExitDone;
}

}  // namespace kez::archiver
