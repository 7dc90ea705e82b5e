// The self-decompressing start of ZU and of the modules Mote to Midge. It finds its own
// file, decodes the packed inner program that follows its image, checks its CRC-32 and runs
// it from memory, handing over its file, open and positioned where the archive (or ZU's
// module block) begins. Where the host does not run programs from memory, the inner program
// goes to an exclusively created temporary file of the user's, removed after the run.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codec/decoder_io.h"
#include "sfx/small_decoder.h"
#include "sfx/image_facts.h"
#include "sfx/small_crc.h"

extern char** environ;

namespace sfx {
namespace {

ImageFacts g_image_facts KEZ_IMAGE_FACTS = {
    {'K', 'E', 'Z', 'I', 'M', 'A', 'G', 'E'}, 0, 0, 0, 0, 0, 0, {}, "EXKEZ"};

uint8_t g_window[kez::kDictionarySize];

void Say(const char* text) {
  ssize_t ignored = write(1, text, strlen(text));
  (void)ignored;
}

[[noreturn]] void Fail(const char* text) {
  Say(text);
  _exit(1);
}

class InnerIo final : public kez::DecoderIo {
 public:
  InnerIo(int in, int out, uint32_t packed) : in_(in), out_(out), left_(packed) {}
  size_t Refill(uint8_t* buf, size_t cap) override {
    if (cap > left_) cap = left_;
    ssize_t n = read(in_, buf, cap);
    if (n <= 0) return 0;
    left_ -= uint32_t(n);
    return size_t(n);
  }
  int Flush(const uint8_t* data, size_t n) override {
    crc_ = CrcUpdate(crc_, data, n);
    while (n > 0) {
      ssize_t k = write(out_, data, n);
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

// An exclusively created file of the user's, in TMPDIR or /tmp.
int CreateTemporary(char* name, size_t size) {
  const char* dir = getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  snprintf(name, size, "%s/kez-sfx-XXXXXX", dir);
  return mkstemp(name);
}

// Runs the inner program from the temporary file and waits for it; the file goes after.
[[noreturn]] void RunFromTemporary(int memory, char** argv) {
  char name[4096];
  int out = CreateTemporary(name, sizeof name);
  if (out < 0) Fail("Cannot run the unpacked program\n");
  bool ok = memory < 0 || lseek(memory, 0, SEEK_SET) == 0;
  while (ok && memory >= 0) {
    ssize_t n = read(memory, g_window, sizeof g_window);
    if (n == 0) break;
    ok = n > 0 && write(out, g_window, size_t(n)) == n;
  }
  ok = fchmod(out, 0700) == 0 && ok;
  ok = close(out) == 0 && ok;
  if (!ok) {
    unlink(name);
    Fail("Cannot run the unpacked program\n");
  }
  // While the program runs, Ctrl-C is its business; the stub stays to remove the file.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  pid_t child = fork();
  if (child == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    execve(name, argv, environ);
    _exit(127);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  unlink(name);
  if (child < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 127)) {
    Fail("Cannot run the unpacked program\n");
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

const ImageFacts& OwnFacts() {
  const ImageFacts* p = &g_image_facts;
  __asm__("" : "+r"(p));
  return *p;
}

}  // namespace sfx

int main(int, char** argv) {
  using namespace sfx;
  const ImageFacts& facts = OwnFacts();
  Say(facts.banner);
  Say("\n");
  BuildCrcTable();
  // Left open across the exec: the inner program reads the archive through it.
  int self = open("/proc/self/exe", O_RDONLY);
  if (self < 0) Fail("REN to ZU.EXE\n");
  if (lseek(self, off_t(facts.packed_offset), SEEK_SET) < 0) Fail("SFX Error\a\n");

  int out = memfd_create("kez-sfx", MFD_CLOEXEC);
  bool in_memory = out >= 0;
  char temporary[4096] = {};
  if (!in_memory) out = CreateTemporary(temporary, sizeof temporary);
  if (out < 0) Fail("Cannot run the unpacked program\n");
  InnerIo io(self, out, facts.packed_size);
  int result = SmallHuffmanDecode(io, facts.unpacked_size, g_window);
  if (result != 0 || ~io.crc_ != facts.inner_crc ||
      lseek(self, off_t(facts.archive_offset), SEEK_SET) < 0) {
    if (!in_memory) unlink(temporary);
    Fail("SFX Error\a\n");
  }
  char handed[80];
  snprintf(handed, sizeof handed, "%d,%u,%u", self, facts.archive_offset,
           facts.install_facts_offset);
  setenv(kStubVariable, handed, 1);
  if (in_memory) {
    fexecve(out, argv, environ);
    RunFromTemporary(out, argv);
  }
  // Already in the temporary file: run it.
  close(out);
  int again = open(temporary, O_RDONLY | O_CLOEXEC);
  unlink(temporary);
  RunFromTemporary(again, argv);
}
