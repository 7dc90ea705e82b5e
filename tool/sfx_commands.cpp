/*
 * Rewrites an archive with a self-extracting module in front of it, or with none. RunSfxCommand
 * loads and checks the module, and for module 5 the routine, before it creates any output. It then
 * copies the archive record by record: a header, its extended headers and the compressed data,
 * until the end record. All of it goes to a temporary file that is renamed last, so a failed copy
 * leaves an existing target as it was. Once that file is open, each way out has to discard or
 * rename it.
 */
#include "tool/sfx_commands.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "archive/layout.h"
#include "codec/decoder_io.h"
#include "sfx/small_decoder.h"
#include "platform/exit_cleanup.h"
#include "sfx/image_facts.h"
#include "sfx/module_console.h"
#include "sfx/module_run.h"
#include "sfx/small_crc.h"
#include "sfx_module_values.h"

namespace zu {
namespace {

using sfx::Print;
using sfx::PrintError;

// ShowHelp lists these exit codes for the user, so a change here needs one there.
constexpr int kExitHeader = 1;
constexpr int kExitOutput = sfx::kExitLeftAsItWas;
constexpr int kExitCopy = 8;
constexpr int kExitRoutine = 10;
// Copies run in pieces of this size.
constexpr uint32_t kCopyPiece = 16384;

using kez::Get16;
using kez::Get32;

// The module's packed stream, read from ZU's own file.
class ModuleIo final : public kez::DecoderIo {
 public:
  ModuleIo(int fd, uint32_t packed, std::vector<uint8_t>& image)
      : fd_(fd), left_(packed), image_(image) {}
  size_t Refill(uint8_t* buf, size_t cap) override {
    // Capping at left_ ends the input with this module's packed stream, whatever follows it in the
    // file. A read error looks like the end and is left to the checks in LoadModule.
    if (cap > left_) cap = left_;
    ssize_t n = read(fd_, buf, cap);
    if (n <= 0) return 0;
    left_ -= uint32_t(n);
    return size_t(n);
  }
  int Flush(const uint8_t* data, size_t n) override {
    if (image_.size() + n > image_.capacity()) return 1;  // longer than the table says
    crc_ = sfx::CrcUpdate(crc_, data, n);
    image_.insert(image_.end(), data, data + n);
    return 0;
  }
  uint32_t crc_ = 0xFFFFFFFF;

 private:
  int fd_;
  uint32_t left_;
  std::vector<uint8_t>& image_;
};

// module counts from 1. The image counts as good only when the decoder returns 0 and both size and
// CRC agree with the table; after a false it may hold part of a module.
bool LoadModule(const OwnFile& own, int module, std::vector<uint8_t>& image) {
  const sfx::SfxModuleRow& row = sfx::kSfxModuleTable[module - 1];
  if (own.fd < 0 || lseek(own.fd, off_t(own.block_start + row.offset), SEEK_SET) < 0)
    return false;
  // The buffer that receives the module is sized from the table.
  image.clear();
  // Flush measures its input against this capacity, so the reserve must come before decoding.
  image.reserve(row.unpacked_size);
  ModuleIo io(own.fd, row.packed_size, image);
  std::vector<uint8_t> window(kez::kDictionarySize);
  return sfx::SmallHuffmanDecode(io, row.unpacked_size, window.data()) == 0 &&
         image.size() == row.unpacked_size && ~io.crc_ == row.crc;
}

// Reads a whole ".SFX" file and checks its frame: "MSFX", the facts, and one extended
// header of D + 10 data bytes beginning with the SFX tag, with its CRC.
bool LoadRoutine(const char* path, std::vector<uint8_t>& routine) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  routine.clear();
  uint8_t piece[4096];
  size_t n;
  while ((n = fread(piece, 1, sizeof piece, f)) > 0) {
    routine.insert(routine.end(), piece, piece + n);
    // The length check below allows little more than 64 KB, as D has 16 bits, so a file that gets
    // this far fails there without being read to its end.
    if (routine.size() > (1u << 17)) break;
  }
  bool read_ok = !ferror(f);
  fclose(f);
  if (!read_ok || routine.size() < 28 || memcmp(routine.data(), "MSFX", 4) != 0) return false;
  // With D = 100 the file has 128 bytes: the size word 110 at offset 12, the data from 14 and the
  // CRC at 124.
  uint32_t d = Get16(&routine[6]);
  if (routine.size() != 28 + d || Get16(&routine[12]) != d + 10 ||
      memcmp(&routine[14], sfx::kSfxTag, sizeof sfx::kSfxTag) != 0)
    return false;
  return ~sfx::CrcUpdate(0xFFFFFFFF, &routine[14], d + 10) == Get32(&routine[24 + d]);
}

// The output file: written under an exclusively created temporary name beside the final
// one, renamed over it when complete.
struct Output {
  char final_name[4096];
  char temp_name[4200];
  int fd = -1;
  int cleanup = -1;  // the signal cleanup removes the temporary file while it is written
};

// Works after the descriptor was closed too, if fd is -1. The file is unlinked before the cleanup
// forgets it, so a signal in between still finds it registered.
void Discard(Output& out) {
  if (out.fd >= 0) close(out.fd);
  out.fd = -1;
  unlink(out.temp_name);
  platform::ForgetTemporaryFile(out.cleanup);
}

// write may take fewer bytes than offered, so the rest is offered again.
bool Put(Output& out, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t k = write(out.fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

enum CopyResult { kCopied = 0, kReadFailed = 1, kWriteFailed = 2 };

// The last piece is the remainder: 40000 bytes go as 16384, 16384 and 7232.
int Copy(sfx::ArchiveInput& in, Output& out, uint64_t n) {
  static uint8_t piece[kCopyPiece];
  while (n > 0) {
    uint32_t k = n < kCopyPiece ? uint32_t(n) : kCopyPiece;
    if (!sfx::InputRead(in, piece, k)) return kReadFailed;
    if (!Put(out, piece, k)) return kWriteFailed;
    n -= k;
  }
  return kCopied;
}

// The extended headers behind a record, copied without the tagged ones, and the zero
// that ends them.
int CopyExtended(sfx::ArchiveInput& in, Output& out) {
  for (;;) {
    uint8_t size[2];
    if (!sfx::InputRead(in, size, 2)) return kReadFailed;
    uint16_t s = Get16(size);
    if (s == 0) return Put(out, size, 2) ? kCopied : kWriteFailed;
    // The size word counts the data alone; the 4 bytes more are the CRC behind it, which is copied
    // along unchanged.
    std::vector<uint8_t> data(size_t(s) + 4);
    if (!sfx::InputRead(in, data.data(), uint32_t(data.size()))) return kReadFailed;
    // This drops a routine the archive already carries, so that a new one replaces it and module 0
    // removes it.
    if (s >= sizeof sfx::kSfxTag && memcmp(data.data(), sfx::kSfxTag, sizeof sfx::kSfxTag) == 0)
      continue;
    if (!Put(out, size, 2) || !Put(out, data.data(), data.size())) return kWriteFailed;
  }
}

// A header record copied as it stands after its CRC was checked.
int CopyRecord(sfx::ArchiveInput& in, Output& out, sfx::MemberHeader& h, int* header_result) {
  *header_result = sfx::ReadHeader(in, h);
  // A bad header also returns kCopied, with nothing written, so callers have to look at
  // header_result as well.
  if (*header_result == sfx::kHeaderBad) return kCopied;
  uint8_t head[4] = {kez::kHeaderIdLow, kez::kHeaderIdHigh, uint8_t(h.size),
                     uint8_t(h.size >> 8)};
  if (!Put(out, head, 4)) return kWriteFailed;
  if (*header_result == sfx::kHeaderEnd) return kCopied;
  uint32_t crc = ~sfx::CrcUpdate(0xFFFFFFFF, h.basic, h.size);
  uint8_t crc_bytes[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
  return Put(out, h.basic, h.size) && Put(out, crc_bytes, 4) ? kCopied : kWriteFailed;
}

// Device and inode decide, so a link or another spelling of the path is recognised. A file that
// does not exist gives false.
bool SameFile(const char* a, int fd) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && fstat(fd, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Stops the copy: the output goes, the message is printed. Returns the exit code.
int Stop(Output& out, int copy_result, int code_on_header) {
  // A copy failure takes precedence over code_on_header, which is why callers that already know of
  // one pass 0.
  Discard(out);
  if (copy_result != kCopied) {
    PrintError("I/O Error");
    return kExitCopy;
  }
  sfx::PrintFailure("\nHeader Error\a\n");
  return code_on_header;
}

}  // namespace

void OutputName(const char* archive, const char* extension, char* out, unsigned size) {
  snprintf(out, size, "%s", archive);
  char* name = out;
  for (char* p = out; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  // The extension is what follows the last "." of the name: "MY.ARC.KEZ" becomes
  // "MY.ARC.EXE", and back.
  char* dot = strrchr(name, '.');
  // The dot was searched from the name on, so one in a directory does not count: "a.b/MY" becomes
  // "a.b/MY.EXE".
  size_t at = dot ? size_t(dot - out) : strlen(out);
  snprintf(out + at, size - at, ".%s", extension);
}

int RunSfxCommand(const SfxCommand& command, const OwnFile& own, sfx::ArchiveInput& in,
                  const char* archive) {
  std::vector<uint8_t> image, routine;
  if (command.module > 0) {
    if (!LoadModule(own, command.module, image)) {
      sfx::PrintFailure("SFX Error\a\n");
      return kExitHeader;
    }
    if (command.module == 5) {
      if (!command.routine || !LoadRoutine(command.routine, routine)) {
        PrintError("Error: Bad installation routine (.SFX) file");
        return kExitRoutine;
      }
      const sfx::SfxModuleRow& row = sfx::kSfxModuleTable[4];
      // Bytes 4 to 11 of the routine file are patched into the module. This has to follow
      // LoadModule, whose CRC covers the unpatched image.
      memcpy(&image[row.install_facts_offset], &routine[4], 8);
    }
  }
  const char* extension = command.module > 0 ? "EXE" : "KEZ";
  Output out;
  OutputName(archive, extension, out.final_name, sizeof out.final_name);
  const char* dot = strrchr(archive, '.');
  const char* slash = strrchr(archive, '/');
  // An archive that already has the target extension would be its own output. Only a dot behind
  // the last slash counts as the start of an extension.
  bool has_extension = dot && (!slash || dot > slash) && strcasecmp(dot + 1, extension) == 0;
  if (has_extension || SameFile(out.final_name, in.fd)) {
    PrintError("Error: Cannot create output file");
    return kExitOutput;
  }
  struct stat st;
  // lstat also reports a symbolic link whose target is gone; the rename would replace that link
  // itself.
  if (lstat(out.final_name, &st) == 0) {
    sfx::PrintHostText(out.final_name);
    Print(" file already exist. Overwrite ");
    if (command.yes) {
      Print("[Y/N] Y\n");
    } else if (!sfx::AskYesNo()) {
      return kExitOutput;
    }
  }
  snprintf(out.temp_name, sizeof out.temp_name, "%s.~%d~", out.final_name, int(getpid()));
  // The mask can only be read by setting it, so it is put back at once. With 022 a program gets
  // 0755 and a plain archive 0644.
  mode_t mask = umask(0);
  umask(mask);
  // A self-extracting archive is a program: it gets the execute permission.
  mode_t mode = (command.module > 0 ? 0777 : 0666) & ~mask;
  // The unfinished file is open to its owner alone; fchmod sets the final mode once the content is
  // complete.
  out.fd = open(out.temp_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out.fd < 0) {
    PrintError("Error: Cannot create output file");
    return kExitOutput;
  }
  out.cleanup = platform::RegisterTemporaryFileAt(AT_FDCWD, out.temp_name);
  if (!image.empty() && !Put(out, image.data(), image.size())) return Stop(out, kWriteFailed, 0);

  sfx::MemberHeader h;
  int header = 0;
  int copied = CopyRecord(in, out, h, &header);
  // The first record has to be a real header: an end record here is an error too.
  if (copied != kCopied || header != sfx::kHeaderRead) return Stop(out, copied, kExitHeader);
  // From offset 12 on the routine is one complete extended header, placed before the archive's
  // own. The zero that ends the list comes from CopyExtended.
  if (!routine.empty() && !Put(out, &routine[12], routine.size() - 12))
    return Stop(out, kWriteFailed, 0);
  if ((copied = CopyExtended(in, out)) != kCopied) return Stop(out, copied, 0);
  for (;;) {
    copied = CopyRecord(in, out, h, &header);
    if (copied != kCopied || header == sfx::kHeaderBad) return Stop(out, copied, kExitHeader);
    if (header == sfx::kHeaderEnd) break;
    if (h.method == kez::kMethodFastest) {
      Discard(out);
      PrintError("Not a valid SFX method (fastest, m4)");
      return kExitCopy;
    }
    if ((copied = CopyExtended(in, out)) != kCopied ||
        (copied = Copy(in, out, h.compressed_size)) != kCopied)
      return Stop(out, copied, 0);
  }
  bool ok = fchmod(out.fd, mode) == 0;
  // close can report a delayed write error, so its result counts. Setting fd to -1 keeps Discard
  // from closing it again.
  ok = close(out.fd) == 0 && ok;
  out.fd = -1;
  if (!ok || rename(out.temp_name, out.final_name) != 0) {
    Discard(out);
    PrintError("I/O Error");
    return kExitCopy;
  }
  // The cleanup stays in charge until the rename has succeeded and the temporary name is gone.
  platform::ForgetTemporaryFile(out.cleanup);
  return 0;
}

}  // namespace zu
