// The entry of the five modules. One source, built once per module with KEZ_SFX_LEVEL set
// to its level, so that each carries only what it offers. Every module is packed behind the
// stub, which prints the banner and hands over the module's own file where the archive
// begins.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/standard_options.h"
#include "sfx/image_facts.h"
#include "sfx/module_console.h"
#include "sfx/module_run.h"
#include "sfx/small_crc.h"
#include "sfx/stub_handover.h"
#if KEZ_SFX_LEVEL == 5
#include "sfx/midge_install.h"
#endif

namespace sfx {
namespace {

constexpr int kLevel = KEZ_SFX_LEVEL;


SfxRun g_run;

void Usage() {
  Print("Usage: archive.exe [-command] [-switch(s)] [directory\\] [file(s)]\n"
        "Commands:\n"
        "  e  Extract files\n"
        "  l  List contents\n"
        "  t  Test contents\n"
        "  v  Verbosely list contents\n");
  Print(kLevel == kMidge ? "  x  eXtract files with pathname\n"
                         : "  x  eXtract files with pathname (default)\n");
  Print("Switches:\n"
        "  c  skip time stamp Check\n"
        "  f  Freshen existing files\n"
        "  g  unGarble with password\n"
        "  i  no progress Indicator\n"
        "  n  only New files (not exist)\n"
        "  p  match with Pathname\n"
        "  u  Update files (new + newer)\n"
        "  y  assume Yes on queries\n");
  if (kLevel >= kSpeck) Print("  3  suppress 32-bit arithmetic on 80386\n");
  if (kLevel == kMidge)
    Print("Running EXKEZ without any command line arguments\n"
          "runs  an archive-dependent installation  program\n");
  Print("Exit codes: 0 all done, 1 an error or a file left unwritten, 11 a name matched nothing\n");
}

enum Parsed { kRun, kUsage, kVersion };

Parsed ParseCommandLine(SfxRun& run, int argc, char** argv) {
  run.patterns = argv + 1;
  run.pattern_count = 0;
  for (int i = 1; i < argc; ++i) {
    char* word = argv[i];
    size_t n = strlen(word);
    platform::StandardOption standard = platform::StandardOptionOf(word);
    if (standard != platform::StandardOption::kNone)
      return standard == platform::StandardOption::kHelp ? kUsage : kVersion;
    // A path such as one from the root also starts with '/': a word that IsHostPath accepts goes
    // on to the destination and pattern tests.
    if ((word[0] == '/' || word[0] == '-') && !IsHostPath(word)) {
      char letter = word[1] >= 'a' && word[1] <= 'z' ? char(word[1] - 32) : word[1];
      int flags = SwitchFlags(letter, kLevel);
      if (flags < 0) return kUsage;
      run.flags = uint16_t(run.flags | flags);
      // The password is the rest of the same word and points into argv; a bare "-g" gives an empty
      // one.
      if (letter == 'G') run.password = word + 2;
    } else if (n > 0 && (word[n - 1] == ':' || word[n - 1] == '\\' || word[n - 1] == '/')) {
      run.destination = word;
    } else {
      run.patterns[run.pattern_count++] = word;
    }
  }
  return kRun;
}

int Main(int argc, char** argv) {
  BuildCrcTable();
  SfxRun& run = g_run;
  StubHandOver own;
  if (!TakeStubHandOver(&own)) {
    Print("REN to ZU.EXE\n");
    return 1;
  }
  int fd = own.fd;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // readlink writes no NUL, so the size passed leaves room for it; a failure (-1) leaves an empty
  // path.
  ssize_t n = readlink(link, run.volume, sizeof run.volume - 8);
  run.volume[n > 0 ? n : 0] = 0;

  if (!CodePageKnown()) {
    PrintFailure("KEZ_CODEPAGE names no code page this program knows; known: 437, 850, 866\n");
    return 1;
  }
  // Nib skips the parsing, so its words are neither switches nor patterns.
  if (kLevel != kNib) {
    // The banner the stub printed is the answer to --version.
    switch (ParseCommandLine(run, argc, argv)) {
      case kUsage: Usage(); return 0;
      case kVersion: return 0;
      case kRun: break;
    }
    if (int code = PreparePatterns(run)) return code;
  }
#if KEZ_SFX_LEVEL == 5
  // The test is on argc, not on the patterns: a lone switch already leads to RunArchive.
  // RunInstallation starts the input itself.
  if (argc == 1) return RunInstallation(run, fd, own.archive_offset, own.facts_offset);
#endif
  InputStart(run.in, fd);
  return RunArchive(run);
}

}  // namespace


}  // namespace sfx

int main(int argc, char** argv) {
  int code = sfx::Main(argc, argv);
  // OutputWritten stands first so that the flush happens whatever the code is. A failed write
  // turns only 0 into 1; an earlier error keeps its own code.
  if (!sfx::OutputWritten() && code == 0) {
    sfx::PrintError("I/O Error", nullptr);
    code = 1;
  }
  return code;
}
