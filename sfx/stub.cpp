// The self-decompressing start of ZU and of the modules Mote to Midge. It finds its own
// file, decodes the packed inner program that follows its image, checks its CRC-32 and runs
// it from memory, handing over its file, open and positioned where the archive (or ZU's
// module block) begins. Where the host does not run programs from memory, the inner program
// goes to an exclusively created temporary file of the user's, removed after the run.
#include "codec/decoder_io.h"
#include "sfx/image_facts.h"
#include "sfx/small_crc.h"
#include "sfx/small_decoder.h"
#include "sfx/stub_system.h"

namespace sfx {
namespace {

namespace sys = stub_system;

ImageFacts g_image_facts KEZ_IMAGE_FACTS = {
    {'K', 'E', 'Z', 'I', 'M', 'A', 'G', 'E'}, 0, 0, 0, 0, 0, 0, {}, "EXKEZ"};

uint8_t g_window[kez::kDictionarySize];

size_t Length(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

void Say(const char* text) { sys::Write(1, text, Length(text)); }

// Failures go to standard error; the bell rings only on a terminal.
[[noreturn]] void Fail(const char* text) {
  bool bell = sys::IsTerminal(2);
  for (const char* p = text; *p; ++p)
    if (*p != '\a' || bell) sys::Write(2, p, 1);
  sys::Exit(1);
}

// Appends text to the buffer at *at.
void Append(char* buffer, size_t* at, const char* text) {
  while (*text) buffer[(*at)++] = *text++;
  buffer[*at] = 0;
}

void AppendNumber(char* buffer, size_t* at, uint32_t n) {
  char digits[12];
  int k = 0;
  do {
    digits[k++] = char('0' + n % 10);
    n /= 10;
  } while (n);
  while (k) buffer[(*at)++] = digits[--k];
  buffer[*at] = 0;
}

bool StartsWith(const char* s, const char* prefix) {
  while (*prefix)
    if (*s++ != *prefix++) return false;
  return true;
}

const char* Variable(char** envp, const char* name_with_equals) {
  for (char** e = envp; *e; ++e)
    if (StartsWith(*e, name_with_equals)) return *e + Length(name_with_equals);
  return nullptr;
}

class InnerIo final : public kez::DecoderIo {
 public:
  InnerIo(int in, int out, uint32_t packed) : in_(in), out_(out), left_(packed) {}
  size_t Refill(uint8_t* buf, size_t cap) override {
    if (cap > left_) cap = left_;
    long n = sys::Read(in_, buf, cap);
    if (n <= 0) return 0;
    left_ -= uint32_t(n);
    return size_t(n);
  }
  int Flush(const uint8_t* data, size_t n) override {
    crc_ = CrcUpdate(crc_, data, n);
    while (n > 0) {
      long k = sys::Write(out_, data, n);
      if (k <= 0) return 1;
      data += k;
      n -= size_t(k);
    }
    return 0;
  }
  uint32_t crc_ = 0xFFFFFFFF;

 private:
  int in_, out_;
  uint32_t left_;
};

// An exclusively created file of the user's alone, in TMPDIR or /tmp. Its name takes a
// random number, so that files planted under foreseeable names cannot block the run.
int CreateTemporary(char** envp, char* name) {
  const char* dir = Variable(envp, "TMPDIR=");
  if (!dir || !*dir || Length(dir) > 3900) dir = "/tmp";
  for (uint32_t attempt = 0; attempt < 100; ++attempt) {
    size_t at = 0;
    name[0] = 0;
    Append(name, &at, dir);
    Append(name, &at, "/kez-sfx-");
    AppendNumber(name, &at, uint32_t(sys::Pid()));
    Append(name, &at, "-");
    AppendNumber(name, &at, sys::Random() ^ attempt);
    int fd = sys::Open(name, sys::kCreateExclusive, 0700);
    if (fd >= 0 || fd != -17 /* EEXIST */) return fd;
  }
  return -1;
}

// Runs the inner program from a temporary copy and waits for it; the copy goes after.
[[noreturn]] void RunFromTemporary(int memory, char** argv, char** envp) {
  char name[4096];
  int out = CreateTemporary(envp, name);
  if (out < 0) Fail("Cannot run the unpacked program\n");
  bool ok = sys::Seek(memory, 0) == 0;
  while (ok) {
    long n = sys::Read(memory, g_window, sizeof g_window);
    if (n == 0) break;
    ok = n > 0 && sys::Write(out, g_window, size_t(n)) == n;
  }
  ok = sys::Close(out) == 0 && ok;
  if (!ok) {
    sys::Unlink(name);
    Fail("Cannot run the unpacked program\n");
  }
  // While the program runs, Ctrl-C is its business; the stub stays to remove the copy.
  sys::IgnoreInterrupts(true);
  int child = sys::Fork();
  if (child == 0) {
    sys::IgnoreInterrupts(false);
    sys::Execute(name, argv, envp);
    sys::Exit(127);
  }
  int code = child > 0 ? sys::Wait(child) : -1;
  sys::Unlink(name);
  if (code < 0 || code == 127) Fail("Cannot run the unpacked program\n");
  sys::Exit(code);
}

}  // namespace
}  // namespace sfx

int StubMain(int, char** argv, char** envp) {
  using namespace sfx;
  const ImageFacts* facts = &g_image_facts;
  __asm__("" : "+r"(facts));  // the build fills the record in after linking
  Say(facts->banner);
  Say("\n");
  BuildCrcTable();
  // Left open across the exec: the inner program reads the archive through it.
  int self = sys::Open("/proc/self/exe", sys::kReadOnly, 0);
  if (self < 0) Fail("REN to ZU.EXE\n");
  if (sys::Seek(self, long(facts->packed_offset)) < 0) Fail("SFX Error\a\n");

  // The inner program is unpacked into memory; the CRC decides before anything runs.
  // KEZ_SFX_NO_MEMORY_RUN takes the way of hosts that forbid running from memory.
  int out = Variable(envp, "KEZ_SFX_NO_MEMORY_RUN=") ? -1 : sys::MemoryFile("kez-sfx");
  char temporary[4096];
  bool in_memory = out >= 0;
  if (!in_memory) out = CreateTemporary(envp, temporary);
  if (out < 0) Fail("Cannot run the unpacked program\n");
  InnerIo io(self, out, facts->packed_size);
  int result = SmallHuffmanDecode(io, facts->unpacked_size, g_window);
  if (result != 0 || ~io.crc_ != facts->inner_crc ||
      sys::Seek(self, long(facts->archive_offset)) < 0) {
    if (!in_memory) sys::Unlink(temporary);
    Fail("SFX Error\a\n");
  }

  // The environment handed on: the caller's, without any old hand-over, plus ours.
  char handed[80];
  size_t at = 0;
  handed[0] = 0;
  Append(handed, &at, kStubVariable);
  Append(handed, &at, "=");
  AppendNumber(handed, &at, uint32_t(self));
  Append(handed, &at, ",");
  AppendNumber(handed, &at, facts->archive_offset);
  Append(handed, &at, ",");
  AppendNumber(handed, &at, facts->install_facts_offset);
  size_t count = 0;
  while (envp[count]) ++count;
  char** env = static_cast<char**>(__builtin_alloca((count + 2) * sizeof(char*)));
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i)
    if (!StartsWith(envp[i], kStubVariable) || envp[i][Length(kStubVariable)] != '=')
      env[kept++] = envp[i];
  env[kept++] = handed;
  env[kept] = nullptr;

  if (in_memory) {
    sys::ExecuteFile(out, argv, env);
    RunFromTemporary(out, argv, env);
  }
  // Unpacked into the temporary file already: run a copy of it, the file goes first.
  sys::Close(out);
  int again = sys::Open(temporary, sys::kReadOnly, 0);
  sys::Unlink(temporary);
  RunFromTemporary(again, argv, env);
}
