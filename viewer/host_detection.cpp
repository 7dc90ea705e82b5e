#include "viewer/host_detection.h"

#include <cstring>
#include <string_view>

#include "archive/archive_name.h"
#include "platform/dos_memory.h"
#include "platform/real_memory.h"

namespace kez {

HostShell g_host_shell;

namespace {

// Paragraph sizes from which a shell program is the 4.0 version.
constexpr uint16_t kNcMain4Paragraphs = 0x3700;
constexpr uint16_t kNc4Paragraphs = 0x330;
// An environment block is at most 32 KB; a scan never runs past it.
constexpr uint32_t kMaxEnvironment = 0x8000;
constexpr size_t kMaxPathScan = 256;

// The program path behind the environment of the program whose PSP is at psp; empty when
// the environment does not end within its largest size.
std::string ProgramPathOf(uint16_t psp) {
  const uint16_t env = realmem::PeekWord(psp, 0x2C);
  uint32_t at = 0;
  while (at < kMaxEnvironment && realmem::PeekByte(env, uint16_t(at)) != 0) {
    while (at < kMaxEnvironment && realmem::PeekByte(env, uint16_t(at)) != 0) ++at;
    ++at;  // the string's NUL
  }
  if (at >= kMaxEnvironment) return {};
  at += 1 + 2;  // the empty string that ends the strings, and the count
  std::string path;
  for (size_t i = 0; i < kMaxPathScan; ++i) {
    const uint8_t byte = realmem::PeekByte(env, uint16_t(at + i));
    if (byte == 0) return path;
    path.push_back(char(byte));
  }
  return {};
}

// The path ends with the name, compared with its NUL and case as they are.
bool EndsWith(const std::string& path, std::string_view name) {
  return path.size() >= name.size() &&
         std::memcmp(path.data() + path.size() - name.size(), name.data(), name.size()) == 0;
}

uint16_t KindOf(const std::string& path, uint16_t paragraphs) {
  if (EndsWith(path, "VC.COM")) return kVolkovCommander4;
  if (EndsWith(path, "NCMAIN.EXE"))
    return paragraphs >= kNcMain4Paragraphs ? kNortonCommander4 : kNortonCommander3;
  if (EndsWith(path, "NC.EXE"))
    return paragraphs >= kNc4Paragraphs ? kNortonCommander4 : kNortonCommander3;
  return kNoShell;
}

}  // namespace

HostShell DetectHostShell() {
  uint16_t lol_segment = 0, lol_offset = 0;
  dos::GetListOfLists(&lol_segment, &lol_offset);
  uint16_t mcb = realmem::PeekWord(lol_segment, uint16_t(lol_offset - 2));
  HostShell shell;
  for (;;) {
    const uint8_t signature = realmem::PeekByte(mcb, 0);
    // A damaged chain ends the walk rather than leading it through random memory.
    if (signature != 'M' && signature != 'Z') break;
    const uint16_t owner = realmem::PeekWord(mcb, 1);
    const uint16_t paragraphs = realmem::PeekWord(mcb, 3);
    if (owner == uint16_t(mcb + 1)) {
      const std::string path = ProgramPathOf(owner);
      const uint16_t kind = KindOf(path, paragraphs);
      // A path the shell record cannot hold would name the wrong directory.
      if (kind != kNoShell && path.size() <= kMaxShellPathLength) {
        shell.kind = kind;
        shell.program_path = path;
      }
    }
    const uint32_t next = uint32_t(mcb) + paragraphs + 1;
    if (signature == 'Z' || next > 0xFFFF) break;
    mcb = uint16_t(next);
  }
  shell.directory_end = FileNamePartAt(shell.program_path);
  return shell;
}

unsigned ShellVersion(uint16_t kind) { return kind == kNortonCommander3 ? 3 : 4; }

}  // namespace kez
