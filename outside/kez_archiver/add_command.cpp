// a: the inputs are gathered, checked against what the format can hold (4 GiB), and packed
// into a new archive (members of an existing one are carried over) that takes the archive's
// name only when it is complete. Every input is streamed, at most the size the file had when
// it was opened: stored through a small buffer, packed in chunks encoded one by one.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <new>
#include <random>
#include <unordered_set>

#include "archive/decoding.h"
#include "archive/format.h"
#include "outside/kez_archiver/archive_scan.h"
#include "outside/kez_archiver/archive_writer.h"
#include "outside/kez_archiver/commands.h"
#include "outside/kez_archiver/input_files.h"
#include "outside/kez_archiver/member_names.h"
#include "outside/kez_archiver/progress_line.h"
#include "outside/kez_archiver/safe_files.h"
#include "platform/console_text.h"

namespace kez::archiver {
namespace {

// An input file open for reading, giving at most the bytes it had when it was opened: a
// file that grows meanwhile (or a device that never ends) cannot make the member longer
// than what was measured, nor the memory it takes.
class InputReader final : public MemberSource {
 public:
  ~InputReader() override { Close(); }
  bool Open(const std::string& path, std::string* error) {
    Close();
    if (dos::OpenFile(path, dos::Access::kRead, &handle_) != dos::kOk) {
      handle_ = dos::kNoHandle;
      *error = "can't open " + path;
      return false;
    }
    dos::GetFileLength64(handle_, &size_);
    left_ = size_;
    if (size_ > kMaxArchiveSize) {
      *error = path + " is larger than 4 GiB, which the format can't hold";
      Close();
      return false;
    }
    return true;
  }
  void Rewind() { Restart(0); }
  bool Restart(uint64_t position) override {
    uint32_t ignored;
    if (position > size_ ||
        dos::SeekFile(handle_, int64_t(position), dos::SeekFrom::kStart, &ignored) != dos::kOk)
      return false;
    left_ = size_ - position;
    return true;
  }
  void Close() {
    if (handle_ != dos::kNoHandle) dos::CloseFile(handle_);
    handle_ = dos::kNoHandle;
  }
  uint64_t size() const { return size_; }
  // Whether the file holds more than was measured when it was opened.
  bool Grew() {
    uint8_t probe;
    size_t got = 0;
    return left_ == 0 && dos::ReadFile(handle_, &probe, 1, &got) == dos::kOk && got == 1;
  }
  long Read(uint8_t* out, size_t n) override {
    n = size_t(std::min<uint64_t>(n, left_));
    size_t got = 0;
    if (n == 0) return 0;
    if (dos::ReadFile(handle_, out, n, &got) != dos::kOk) return -1;
    left_ -= got;
    return long(got);
  }

 private:
  dos::Handle handle_ = dos::kNoHandle;
  uint64_t size_ = 0;
  uint64_t left_ = 0;
};

// A text file as a text member holds it: CR LF lines become LF lines.
class TextReader final : public MemberSource {
 public:
  explicit TextReader(MemberSource& file) : file_(file) {}
  long Read(uint8_t* out, size_t n) override {
    size_t done = 0;
    while (done < n) {
      if (next_ == end_) {
        long got = file_.Read(buffer_, sizeof buffer_);
        if (got < 0) return -1;
        if (got == 0) break;
        next_ = 0;
        end_ = size_t(got);
      }
      uint8_t c = buffer_[next_++];
      if (held_cr_) {
        held_cr_ = false;
        if (c != '\n') {
          out[done++] = '\r';
          if (done == n) {
            --next_;  // c waits for the next call
            return long(done);
          }
        }
      }
      if (c == '\r') {
        held_cr_ = true;
        continue;
      }
      out[done++] = c;
    }
    if (done < n && held_cr_ && next_ == end_) {
      // A CR at the very end of the file stays.
      held_cr_ = false;
      out[done++] = '\r';
    }
    return long(done);
  }
  // Lines are as long as they are: the file is read again from its start up to the byte
  // at position of what Read gives.
  bool Restart(uint64_t position) override {
    if (!file_.Restart(0)) return false;
    next_ = end_ = 0;
    held_cr_ = false;
    std::vector<uint8_t> skipped(65536);
    while (position > 0) {
      long got = Read(skipped.data(), size_t(std::min<uint64_t>(position, skipped.size())));
      if (got <= 0) return false;
      position -= uint64_t(got);
    }
    return true;
  }

 private:
  MemberSource& file_;
  uint8_t buffer_[16384];
  size_t next_ = 0, end_ = 0;
  bool held_cr_ = false;
};

// Whether every byte of the file is below 80h (text keeps only 7 bits); the file is read
// through once and left at its start. False also when it cannot be read.
bool SevenBitsOnly(InputReader& file) {
  uint8_t buffer[65536];
  bool seven = true;
  for (long got; seven && (got = file.Read(buffer, sizeof buffer)) != 0;) {
    if (got < 0) seven = false;
    for (long i = 0; seven && i < got; ++i) seven = buffer[i] < 0x80;
  }
  file.Rewind();
  return seven;
}

// Reads the whole file (at most its size when opened); false with *error when it cannot be
// read or there is no memory for it.
bool ReadWhole(InputReader& file, const std::string& path, std::vector<uint8_t>* data,
               std::string* error) {
  try {
    data->resize(size_t(file.size()));
  } catch (const std::bad_alloc&) {
    *error = "not enough memory to read " + path;
    return false;
  }
  size_t done = 0;
  while (done < data->size()) {
    long got = file.Read(data->data() + done, data->size() - done);
    if (got <= 0) break;
    done += size_t(got);
  }
  data->resize(done);
  return true;
}

// What a directory entry holds.
class NoBytes final : public MemberSource {
 public:
  long Read(uint8_t*, size_t) override { return 0; }
};

// A member's input read beforehand, as it is packed (text lines already as LF).
class HeldBytes final : public MemberSource {
 public:
  explicit HeldBytes(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  long Read(uint8_t* out, size_t n) override {
    n = std::min(n, bytes_.size() - next_);
    std::copy_n(bytes_.begin() + long(next_), n, out);
    next_ += n;
    return long(n);
  }
  bool Restart(uint64_t position) override {
    if (position > bytes_.size()) return false;
    next_ = size_t(position);
    return true;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t next_ = 0;
};

// A small input read and handed to the pool before its turn, so that many small members
// are packed at once; the archive still gets them one by one, in order.
struct ReadBefore {
  bool ready = false;
  bool text = false;       // the type the member gets
  bool not_seven = false;  // text was asked for, but the file has bytes beyond 7 bits
  bool grew = false;
  uint64_t size = 0;       // of the file when it was opened
  std::shared_ptr<std::vector<uint8_t>> bytes;
  PieceJob job;
};

// The packing chunk: the test setting KEZ_PACK_CHUNK (bytes) or the default.
size_t PackChunk() {
  const char* setting = std::getenv("KEZ_PACK_CHUNK");
  if (setting == nullptr || *setting == 0) return kDefaultPackChunk;
  unsigned long long n = std::strtoull(setting, nullptr, 10);
  return size_t(std::clamp<unsigned long long>(n, 16, 1ull << 30));
}

uint32_t Now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return PackDosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                         local.tm_min, local.tm_sec);
}

bool ReadComment(const std::string& path, std::string* comment, std::string* error) {
  InputReader file;
  if (!file.Open(path, error)) return false;
  if (file.size() > 65536) {
    *error = path + ": a comment of more than 64 KB";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWhole(file, path, &bytes, error)) return false;
  auto nul = std::find(bytes.begin(), bytes.end(), uint8_t(0));
  comment->assign(bytes.begin(), nul);
  return true;
}

// The most the new archive can take: every kept member, every input stored with its
// header, the main header and the end. Packing only makes it smaller (a member that does
// not shrink is stored unless /jm was given, and then the writer still stops at the
// limit).
uint64_t LargestSize(const ScannedArchive& old, const std::unordered_set<std::string>& replaced,
                     const std::vector<InputFile>& inputs, const std::string& comment) {
  uint64_t total = 4 + 2 * kMaxBasicHeaderSize + comment.size();
  for (const StoredHeader& m : old.members) {
    if (!replaced.count(NameKey(m.name))) total += m.record.size() + m.fields.compressed_size;
  }
  for (const InputFile& in : inputs) total += 4 + 64 + 2 * in.stored_name.size() + in.full_size;
  return total;
}

struct Adder {
  Adder(Options& o, ArchiveWriter& writer) : options(o), w(writer) {}
  Options& options;
  ArchiveWriter& w;
  std::mt19937 random{std::random_device{}()};

  // Reads a small input and starts its encoding; left not ready (the input then takes the
  // ordinary way, which reports what goes wrong) when it cannot be read or is not small.
  void ReadAheadOf(const InputFile& in, ReadBefore* before) {
    if (in.directory || options.method == kMethodStored || w.pool == nullptr) return;
    InputReader file;
    std::string ignored;
    if (!file.Open(in.path, &ignored) || file.size() > w.pack_chunk) return;
    bool text = options.text && SevenBitsOnly(file);
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    bytes->reserve(size_t(file.size()));
    uint8_t buffer[65536];
    TextReader lines(file);
    MemberSource& source = text ? static_cast<MemberSource&>(lines) : file;
    for (long got; (got = source.Read(buffer, sizeof buffer)) != 0;) {
      if (got < 0) return;
      bytes->insert(bytes->end(), buffer, buffer + got);
    }
    before->text = text;
    before->not_seven = options.text && !text;
    before->grew = file.Grew();
    before->size = file.size();
    before->job = w.pool->Submit(bytes, {}, options.method);
    before->bytes = std::move(bytes);
    before->ready = true;
  }

  // Packs or streams one input into the archive; false with w.error set on failure.
  bool Add(const InputFile& in, ReadBefore* before = nullptr) {
    NewMember m;
    m.name = in.stored_name;
    m.fields.date_time = in.date_time;
    m.fields.file_spec_position = FileSpecPosition(in.stored_name);
    m.fields.host_os = kHostMsDos;
    m.method = options.method;
    m.may_store = !options.never_store;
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
    if (in.directory) {
      m.fields.file_type = kTypeDirectory;
      m.fields.attributes = dos::kDirectory;
      m.method = 0;
      NoBytes none;
      return AddStreamedMember(w, m, none);
    }
    m.fields.attributes =
        in.attributes & (dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive);
    m.fields.file_type = kTypeBinary;
    if (before && before->ready) return AddReadBefore(in, m, *before);
    InputReader file;
    if (!file.Open(in.path, &w.error)) return false;
    bool text = options.text && SevenBitsOnly(file);
    if (options.text && !text)
      std::printf("  %s has bytes beyond 7 bits: stored as binary\n",
                  console_text::Name(in.stored_name).c_str());
    if (text) m.fields.file_type = kTypeText;
    bool ok = Stream(m, file, text, in.path);
    if (ok && file.Grew())
      std::printf("  %s grew while it was read: its first %llu bytes are taken\n",
                  console_text::Name(in.stored_name).c_str(),
                  static_cast<unsigned long long>(file.size()));
    return ok;
  }

  bool AddReadBefore(const InputFile& in, NewMember& m, ReadBefore& before) {
    if (before.not_seven)
      std::printf("  %s has bytes beyond 7 bits: stored as binary\n",
                  console_text::Name(in.stored_name).c_str());
    if (before.text) m.fields.file_type = kTypeText;
    HeldBytes held(*before.bytes);
    bool ok;
    try {
      ok = AddStreamedMember(w, m, held, &before.job);
    } catch (const std::bad_alloc&) {
      w.error = "not enough memory to pack " + in.path;
      w.read_ahead = std::vector<uint8_t>();
      return false;
    }
    if (ok && before.grew)
      std::printf("  %s grew while it was read: its first %llu bytes are taken\n",
                  console_text::Name(in.stored_name).c_str(),
                  static_cast<unsigned long long>(before.size));
    return ok;
  }

  bool Stream(NewMember& m, InputReader& file, bool text, const std::string& path) {
    try {
      if (!text) {
        ProgressSource shown(file, file.size(), console_text::Name(m.name));
        return AddStreamedMember(w, m, shown);
      }
      TextReader lines(file);
      ProgressSource shown(lines, file.size(), console_text::Name(m.name));
      return AddStreamedMember(w, m, shown);
    } catch (const std::bad_alloc&) {
      w.error = "not enough memory to pack " + path;
      w.read_ahead = std::vector<uint8_t>();
      return false;
    }
  }
};

// A file that cannot be opened (a link whose target is gone, a file the user may not read)
// is named and left out here, before anything is written: found only while packing, it
// would cost the whole archive, and a member of its name in the archive would be dropped
// for nothing.
void LeaveOutUnopenable(std::vector<InputFile>* inputs, std::vector<std::string>* left_out) {
  size_t kept = 0;
  for (size_t i = 0; i < inputs->size(); ++i) {
    InputFile& in = (*inputs)[i];
    dos::Handle h = dos::kNoHandle;
    if (!in.directory && dos::OpenFile(in.path, dos::Access::kRead, &h) != dos::kOk) {
      left_out->push_back(in.path + ": can't open it, left out");
      Complain(left_out->back());
      continue;
    }
    if (h != dos::kNoHandle) dos::CloseFile(h);
    if (kept != i) (*inputs)[kept] = std::move(in);
    ++kept;
  }
  inputs->resize(kept);
}

// The files to add, each of them under 4 GiB; false after a complaint. *left_out holds
// what was named but passed over (complained of here as well).
bool TakeInputs(Options& options, std::vector<InputFile>* inputs,
                std::vector<std::string>* left_out) {
  std::string error;
  if (!GatherInputs(options, inputs, left_out, &error)) {
    Complain(error);
    return false;
  }
  for (const std::string& message : *left_out) ComplainShown(message);
  DropReplacedInputs(inputs);
  LeaveOutUnopenable(inputs, left_out);
  if (inputs->empty()) {
    Complain("nothing to add to " + options.archive);
    return false;
  }
  for (const InputFile& in : *inputs) {
    if (in.full_size > kMaxArchiveSize) {
      Complain(in.path + " is larger than 4 GiB, which the format can't hold");
      return false;
    }
  }
  return true;
}

// The archive that the new one replaces, where there is one: scanned, held open at *file,
// its comment and flags taken into w. False after a complaint, with nothing left open.
bool TakeOldArchive(const Options& options, ScannedArchive* old, dos::Handle* file,
                    ArchiveWriter* w) {
  if (!PathExists(options.archive)) return true;
  if (options.volume_size) {
    Complain(options.archive + " exists: /v makes a new volume set");
    return false;
  }
  if (dos::OpenFile(options.archive, dos::Access::kRead, file) != dos::kOk) {
    Complain("can't open " + options.archive);
    return false;
  }
  std::string error, lost;
  if (!ScanArchive(*file, old, &error) || (old->main.fields.flags & kFlagVolume) ||
      !(lost = WhatARewriteWouldLose(*old)).empty()) {
    Complain(options.archive + ": " +
             (!error.empty()  ? error
              : lost.empty()  ? "a volume of a set; members can't be added"
                              : lost + ", which adding would drop; members can't be added"));
    dos::CloseFile(*file);
    *file = dos::kNoHandle;
    return false;
  }
  w->comment = old->main.comment;
  w->main_fields.flags = old->main.fields.flags;
  return true;
}

// Packs the inputs in their order. Small inputs are read and handed to the pool ahead of
// their turn: as many as keep every thread busy, within about two chunks a thread of
// memory. False on a failure, which w.error names.
bool AddInputs(Adder& adder, ArchiveWriter& w, unsigned threads,
               const std::vector<InputFile>& inputs) {
  std::deque<ReadBefore> before;
  size_t next_before = 0;
  uint64_t bytes_before = 0;
  const size_t most_before = size_t(threads) * 4;
  const uint64_t most_bytes = uint64_t(threads) * 2 * w.pack_chunk;
  for (size_t i = 0; i < inputs.size(); ++i) {
    while (w.pool && next_before < inputs.size() && before.size() < most_before &&
           bytes_before < most_bytes) {
      before.emplace_back();
      try {
        adder.ReadAheadOf(inputs[next_before++], &before.back());
      } catch (const std::bad_alloc&) {
        before.back() = ReadBefore();  // taken the ordinary way when its turn comes
      }
      bytes_before += before.back().size;
    }
    ReadBefore* mine = before.empty() ? nullptr : &before.front();
    if (!adder.Add(inputs[i], mine)) return false;
    if (mine) {
      bytes_before -= mine->size;
      before.pop_front();
    }
  }
  return true;
}

}  // namespace

int AddCommand(Options& options, ConsoleDialogs& dialogs) {
  if (options.garble && options.password.empty() && !AskPassword(options, true))
    return kExitError;
  std::vector<InputFile> inputs;
  std::vector<std::string> left_out;
  if (!TakeInputs(options, &inputs, &left_out)) return kExitError;
  std::unordered_set<std::string> replaced;
  for (const InputFile& in : inputs) replaced.insert(NameKey(in.stored_name));

  EncodePool pool(EncodePool::ThreadsWanted());
  ArchiveWriter w;
  if (pool.threads() > 1) w.pool = &pool;
  w.first_name = options.archive;
  w.volume_size = options.volume_size;
  w.dialogs = &dialogs;
  w.pack_chunk = PackChunk();
  w.main_name = NamePart(options.archive);
  w.main_fields.date_time = Now();

  ScannedArchive old;
  dos::Handle old_file = dos::kNoHandle;
  if (!TakeOldArchive(options, &old, &old_file, &w)) return kExitError;
  auto close_old = [&] {
    if (old_file != dos::kNoHandle) dos::CloseFile(old_file);
    old_file = dos::kNoHandle;
  };
  std::string error;
  if (!options.comment_file.empty() && !ReadComment(options.comment_file, &w.comment, &error)) {
    Complain(error);
    close_old();
    return kExitError;
  }
  if (!options.volume_size && LargestSize(old, replaced, inputs, w.comment) > kMaxArchiveSize) {
    Complain(options.archive + " could pass 4 GiB, which the format can't address; split it "
             "into volumes with /v (for example /v2000M)");
    close_old();
    return kExitError;
  }

  auto fail = [&](const std::string& message) {
    Complain(message);
    AbandonArchive(w);
    close_old();
    return kExitError;
  };
  if (!StartArchive(w)) return fail(w.error);
  for (const StoredHeader& member : old.members) {
    if (!replaced.count(NameKey(member.name)) && !CopyMember(w, member, old_file))
      return fail(w.error);
  }
  Adder adder(options, w);
  if (!AddInputs(adder, w, pool.threads(), inputs)) return fail(w.error);
  close_old();
  if (!FinishArchive(w)) return fail(w.error);
  std::printf("%zu file(s) added to %s\n", inputs.size(),
              console_text::Name(options.archive).c_str());
  if (!left_out.empty()) {
    std::printf("%zu file(s) left out, named above\n", left_out.size());
    return kExitError;
  }
  return kExitDone;
}

}  // namespace kez::archiver
