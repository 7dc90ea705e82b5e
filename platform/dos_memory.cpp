#include "platform/dos_memory.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/platform_internal.h"
#include "platform/real_memory.h"

namespace dos {
namespace {

constexpr uint16_t kListOfListsOffset = 0x0026;  // the first block's segment sits at 0024h
constexpr uint16_t kTopOfMemory = 0xA000;        // conventional memory ends at 640 KB
constexpr uint16_t kSystemOwner = 0x0008;        // DOS's own blocks
constexpr uint16_t kSystemParagraphs = 0x0040;
constexpr uint16_t kSmallestProgram = 0x0010;    // a program segment prefix and no more
constexpr size_t kEnvironmentLimit = 32768;      // the largest environment DOS allows
constexpr uint16_t kTestProgramParagraphs = 0x1000;
constexpr uint32_t kRunningProgramCap = 0x4000;  // 256 KB for the running program on the host

// Offsets in a memory control block and in a program segment prefix.
constexpr uint16_t kMcbSignature = 0;
constexpr uint16_t kMcbOwner = 1;
constexpr uint16_t kMcbSize = 3;
constexpr uint16_t kMcbName = 8;
constexpr uint16_t kPspTopOfMemory = 0x02;
constexpr uint16_t kPspParent = 0x16;
constexpr uint16_t kPspEnvironment = 0x2C;

struct Program {
  std::string path;  // DOS path recorded behind the environment
  uint32_t paragraphs = 0;
  bool with_environment = true;
};

// Where the chain was laid out: the running program's segment prefix.
struct MemoryState {
  uint16_t own_psp = 0;
};

MemoryState g_memory;

// The state of the machine that runs now, which the layer starts first if none does.
MemoryState& CurrentMemory() {
  platform::internal::Current();
  return g_memory;
}

void WriteMcb(uint16_t segment, char signature, uint16_t owner, uint16_t size,
              std::string_view name = {}) {
  realmem::PokeByte(segment, kMcbSignature, uint8_t(signature));
  realmem::PokeWord(segment, kMcbOwner, owner);
  realmem::PokeWord(segment, kMcbSize, size);
  for (uint16_t i = 0; i < 8; ++i) {
    realmem::PokeByte(segment, uint16_t(kMcbName + i), i < name.size() ? uint8_t(name[i]) : 0);
  }
}

// The block name DOS 4 and later keep in the block: the file name without its extension.
std::string BlockName(const std::string& path) {
  size_t start = path.find_last_of("\\/:");
  std::string name = path.substr(start == std::string::npos ? 0 : start + 1);
  return name.substr(0, std::min<size_t>(name.find('.'), 8));
}

// Environment block contents: the strings, the empty string, the count 1, the program path.
std::string EnvironmentBlock(const std::vector<std::string>& strings, const std::string& path,
                             bool with_strings) {
  std::string block;
  if (with_strings) {
    for (const std::string& s : strings) {
      if (block.size() + s.size() + 1 + 3 + path.size() + 1 > kEnvironmentLimit) break;
      block += s;
      block += '\0';
    }
  }
  block += '\0';
  block += '\x01';
  block += '\0';
  block += path;
  block += '\0';
  return block;
}

uint32_t ParagraphsFor(size_t bytes) { return uint32_t((bytes + 15) / 16); }

// Clamps the chain so it fits below the top of memory. The most recently loaded programs
// keep their sizes longest (the host detection and the running program care about them):
// the earliest program gives up its size down to a bare segment prefix and then its
// environment strings before the next one is touched; only when that is not enough are the
// earliest left out. The running program keeps its environment.
void FitChain(std::vector<Program>* programs, const std::vector<std::string>& environment) {
  auto needed = [&] {
    uint32_t total = 1 + kSystemParagraphs;
    for (const Program& p : *programs) {
      total += 2 + p.paragraphs +
               ParagraphsFor(EnvironmentBlock(environment, p.path, p.with_environment).size());
    }
    return total;
  };
  const uint32_t available = kTopOfMemory - realmem::kFirstMcbSegment;
  for (Program& p : *programs)
    p.paragraphs = std::clamp<uint32_t>(p.paragraphs, kSmallestProgram, 0xFFFF);
  for (size_t i = 0; i < programs->size(); ++i) {
    Program& p = (*programs)[i];
    uint32_t total = needed();
    if (total <= available) return;
    p.paragraphs -= std::min(total - available, p.paragraphs - kSmallestProgram);
    if (i + 1 < programs->size() && needed() > available) p.with_environment = false;
  }
  while (programs->size() > 1 && needed() > available) programs->erase(programs->begin());
}

void LayOut(std::vector<Program> programs, const std::vector<std::string>& environment) {
  FitChain(&programs, environment);
  realmem::PokeWord(realmem::kListOfListsSegment, kListOfListsOffset - 2,
                    realmem::kFirstMcbSegment);
  uint16_t segment = realmem::kFirstMcbSegment;
  WriteMcb(segment, 'M', kSystemOwner, kSystemParagraphs, "SC");
  segment = uint16_t(segment + 1 + kSystemParagraphs);
  uint16_t parent = 0;
  for (const Program& p : programs) {
    std::string block = EnvironmentBlock(environment, p.path, p.with_environment);
    uint16_t env_paragraphs = uint16_t(ParagraphsFor(block.size()));
    uint16_t program_mcb = uint16_t(segment + 1 + env_paragraphs);
    uint16_t psp = uint16_t(program_mcb + 1);
    uint16_t size = uint16_t(p.paragraphs);
    WriteMcb(segment, 'M', psp, env_paragraphs);
    for (size_t i = 0; i < block.size(); ++i) {
      realmem::PokeByte(uint16_t(segment + 1), uint16_t(i), uint8_t(block[i]));
    }
    uint32_t end = uint32_t(psp) + size;
    WriteMcb(program_mcb, end == kTopOfMemory ? 'Z' : 'M', psp, size, BlockName(p.path));
    realmem::PokeWord(psp, 0, 0x20CD);  // INT 20h, as every segment prefix begins
    realmem::PokeWord(psp, kPspTopOfMemory, uint16_t(end));
    realmem::PokeWord(psp, kPspParent, parent ? parent : psp);
    realmem::PokeWord(psp, kPspEnvironment, uint16_t(segment + 1));
    parent = psp;
    segment = uint16_t(end);
  }
  g_memory.own_psp = parent;
  if (segment < kTopOfMemory) WriteMcb(segment, 'Z', 0, uint16_t(kTopOfMemory - segment - 1));
}

// ---- The host's process ancestry ----

std::string ReadFirstLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

int ParentOf(int pid) {
  std::string stat = ReadFirstLine("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  int ppid = 0;
  fields >> state >> ppid;
  return ppid;
}

uint32_t ResidentParagraphs(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      unsigned long kb = std::strtoul(line.c_str() + 6, nullptr, 10);
      return uint32_t(std::min(kb * 64, 0xFFFFul));
    }
  }
  return kSmallestProgram;
}

std::string ProgramOf(int pid) {
  char buffer[PATH_MAX];
  ssize_t n =
      readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer - 1);
  if (n > 0) {
    if (std::optional<std::string> dos = paths::FromHost(std::string(buffer, size_t(n))))
      return *dos;
  }
  return paths::Utf8ToCodePageLossy(ReadFirstLine("/proc/" + std::to_string(pid) + "/comm"));
}

std::vector<Program> HostAncestry() {
  std::vector<Program> chain;
  int self = getpid();
  // A host program's resident memory dwarfs 640 KB. Were the running program given all of
  // it, every program before it would shrink to nothing, and a shell would lose the size by
  // which its version is told; so its own block is capped first, leaving the room to them.
  chain.push_back(Program{ProgramPath(), std::min(ResidentParagraphs(self), kRunningProgramCap)});
  int pid = ParentOf(self);
  for (int depth = 0; pid > 0 && depth < 64; ++depth) {
    chain.push_back(Program{ProgramOf(pid), ResidentParagraphs(pid)});
    if (pid == 1) break;
    pid = ParentOf(pid);
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

}  // namespace

void GetListOfLists(uint16_t* segment, uint16_t* offset) {
  CurrentMemory();
  *segment = realmem::kListOfListsSegment;
  *offset = kListOfListsOffset;
}

uint16_t GetProgramSegmentPrefix() { return CurrentMemory().own_psp; }

Error ResizeMemoryBlock(uint16_t segment, uint16_t paragraphs, uint16_t* largest) {
  CurrentMemory();
  *largest = 0;
  uint16_t mcb = uint16_t(segment - 1);
  auto signature = [](uint16_t at) { return realmem::PeekByte(at, kMcbSignature); };
  auto size_of = [](uint16_t at) { return realmem::PeekWord(at, kMcbSize); };
  if (segment == 0 || (signature(mcb) != 'M' && signature(mcb) != 'Z')) return kInvalidMemoryBlock;
  // The block with every free block that follows it.
  uint32_t total = size_of(mcb);
  uint8_t last_signature = signature(mcb);
  while (last_signature == 'M') {
    uint32_t next = mcb + 1 + total;
    if (next >= kTopOfMemory || realmem::PeekWord(uint16_t(next), kMcbOwner) != 0) break;
    total += 1 + size_of(uint16_t(next));
    last_signature = signature(uint16_t(next));
  }
  total = std::min<uint32_t>(total, 0xFFFF);
  if (paragraphs > total) {
    *largest = uint16_t(total);
    return kInsufficientMemory;
  }
  realmem::PokeWord(mcb, kMcbSize, paragraphs);
  if (paragraphs == total) {
    realmem::PokeByte(mcb, kMcbSignature, last_signature);
  } else {
    realmem::PokeByte(mcb, kMcbSignature, 'M');
    WriteMcb(uint16_t(mcb + 1 + paragraphs), char(last_signature), 0,
             uint16_t(total - paragraphs - 1));
  }
  return kOk;
}

}  // namespace dos

namespace platform::internal {

void StartMemory(const Settings& settings) {
  dos::g_memory = dos::MemoryState();
  std::vector<dos::Program> programs;
  if (!settings.test) {
    programs = dos::HostAncestry();
  } else if (settings.machine.chain.empty()) {
    programs.push_back(dos::Program{settings.machine.program_path, dos::kTestProgramParagraphs});
  } else {
    for (const ChainProgram& p : settings.machine.chain) {
      programs.push_back(dos::Program{p.program_path, p.size_paragraphs});
    }
  }
  dos::LayOut(std::move(programs), dos::Environment());
}

}  // namespace platform::internal
