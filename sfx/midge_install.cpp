#include "sfx/midge_install.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "archive/layout.h"
#include "sfx/image_facts.h"
#include "sfx/midge_protocol.h"
#include "sfx/module_console.h"
#include "sfx/module_output.h"

extern char** environ;

namespace sfx {
namespace {

using kez::Get16;
using kez::Get32;

// The state of the service while the installation program runs.
struct Service {
  SfxRun* run = nullptr;
  uint64_t archive_offset = 0;
  int channel = -1;
  int output = -1;           // set by function 7
  bool callback_set = false;
  bool has_member = false;   // a member header is current
  bool continues = false;    // the current member goes on in the next volume
};

Service g_service;

// Header and text go out in one message, and a partial send counts as failure. MSG_NOSIGNAL turns
// a program that has gone away into an error return instead of a SIGPIPE.
bool Send(uint8_t kind, uint16_t ax, uint16_t dx, const char* text = nullptr) {
  MidgeReply r = {kind, 0, ax, dx, uint16_t(text ? strlen(text) : 0)};
  iovec io[2] = {{&r, sizeof r}, {const_cast<char*>(text ? text : ""), r.length}};
  msghdr m = {};
  m.msg_iov = io;
  m.msg_iovlen = 2;
  return sendmsg(g_service.channel, &m, MSG_NOSIGNAL) == ssize_t(sizeof r + r.length);
}

// Receives one request, and the descriptor that comes with it.
bool Receive(MidgeRequest& r, int* passed) {
  *passed = -1;
  iovec io = {&r, sizeof r};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr m = {};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  ssize_t n = recvmsg(g_service.channel, &m, MSG_CMSG_CLOEXEC);
  if (n != ssize_t(sizeof r)) return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
      memcpy(passed, CMSG_DATA(c), sizeof(int));
  }
  return true;
}

// Calls the installation program's callback; true when it asks to stop.
bool CallbackStops(uint16_t reason) {
  // The exchange can nest inside a request because the program, still waiting for its result,
  // sends nothing but the callback's answer. A broken channel counts as a wish to stop.
  if (!g_service.callback_set) return false;
  if (!Send(kMidgeCallback, reason, 0)) return true;
  MidgeRequest answer;
  int passed;
  if (!Receive(answer, &passed) || answer.function != kMidgeCallbackAnswer) return true;
  if (passed >= 0) close(passed);
  return answer.dx != 0;
}

int16_t ReadMember() {
  Service& s = g_service;
  SfxRun& run = *s.run;
  s.has_member = false;
  if (s.continues) {
    s.continues = false;
    if (CallbackStops(1) || OpenNextVolume(run) != kVolumeOpened) return kMidgeStopped;
    if (ReadHeader(run.in, run.header) != kHeaderRead || !SkipExtended(run.in))
      return kMidgeBadHeader;
  }
  int r = ReadHeader(run.in, run.header);
  if (r == kHeaderEnd) return kMidgeEnd;
  if (r != kHeaderRead || !SkipExtended(run.in) || run.header.method > kez::kMethodFaster)
    return kMidgeBadHeader;
  s.has_member = true;
  s.continues = (run.header.flags & kez::kFlagVolume) != 0;
  return kMidgeMember;
}

class ServiceSink final : public DecodedSink {
 public:
  explicit ServiceSink(int fd) : fd_(fd) {}
  // With descriptor -1 nothing is written but the callback still runs for each window; that is how
  // function 13 tests a member.
  int Take(const uint8_t* data, size_t n) override {
    while (fd_ >= 0 && n > 0) {
      ssize_t k = write(fd_, data, n);
      if (k <= 0) return 1;
      data += k;
      n -= size_t(k);
    }
    return CallbackStops(0) ? 2 : 0;
  }

 private:
  int fd_;
};

int16_t DecodeCurrent(bool write_out) {
  Service& s = g_service;
  if (!s.has_member) return kMidgeEnd;
  MemberHeader& h = s.run->header;
  // Refused before any data is read, so the program can still set a descriptor and decode this
  // member.
  if (write_out && s.output < 0) return kMidgeWriteFailed;
  ServiceSink sink(write_out ? s.output : -1);
  uint32_t crc = 0;
  int result = DecodeData(s.run->in, h.method, h.compressed_size, h.original_size, nullptr, 0,
                          sink, &crc);
  if (result == 1) return kMidgeWriteFailed;
  if (result == 2) return kMidgeStopped;
  if (result == kDecodeBadMethod) return kMidgeBadHeader;
  // A bad code table and a stream that ran past its data are reported as a CRC mismatch too.
  if (result != 0 || crc != h.file_crc) return kMidgeCrcMismatch;
  return ReadMember();
}

// Carries out one function; false when the reply could not be sent.
bool Serve(const MidgeRequest& r, int passed) {
  Service& s = g_service;
  SfxRun& run = *s.run;
  MemberHeader& h = run.header;
  uint16_t ax = 0, dx = 0;
  const char* text = nullptr;
  switch (r.function) {
    case 1:
      run.flags = 0;
      s.has_member = s.continues = false;
      if (!InputSeek(run.in, s.archive_offset) || ReadHeader(run.in, h) != kHeaderRead ||
          !SkipExtended(run.in)) {
        ax = uint16_t(kMidgeBadHeader);
      } else {
        ax = uint16_t(ReadMember());
      }
      break;
    case 2: text = s.has_member ? h.name_part : ""; break;
    case 3: text = s.has_member ? h.name : ""; break;
    // 32-bit values travel as two halves: 00012345h goes out as ax 2345h and dx 0001h.
    case 4: ax = uint16_t(h.original_size); dx = uint16_t(h.original_size >> 16); break;
    case 5: ax = uint16_t(h.compressed_size); dx = uint16_t(h.compressed_size >> 16); break;
    case 6: ax = uint16_t(h.file_crc); dx = uint16_t(h.file_crc >> 16); break;
    case 7:
      if (s.output >= 0) close(s.output);
      s.output = passed;
      // The service now owns the descriptor; -1 keeps the close below from taking it away again.
      passed = -1;
      break;
    case 8:
      ax = uint16_t(!s.has_member ? kMidgeEnd
                    : InputSkip(run.in, h.compressed_size) ? ReadMember() : kMidgeBadHeader);
      break;
    case 9: ax = uint16_t(DecodeCurrent(true)); break;
    case 10: s.callback_set = true; break;
    case 11: ax = h.attributes; break;
    case 12: ax = uint16_t(h.date_time); dx = uint16_t(h.date_time >> 16); break;
    case 13: ax = uint16_t(DecodeCurrent(false)); break;
    default: break;  // 0, 14 (the host has no 16-bit variants to leave), and above 14
  }
  if (passed >= 0) close(passed);
  // Unknown functions are answered as well, with zeros, since the program waits for a reply to
  // each call.
  return Send(kMidgeResult, ax, dx, text);
}

class FileSink final : public DecodedSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  int Take(const uint8_t* data, size_t n) override {
    while (n > 0) {
      ssize_t k = write(fd_, data, n);
      if (k <= 0) return 1;
      data += k;
      n -= size_t(k);
    }
    return 0;
  }

 private:
  int fd_;
};

// The installation program lies alone in a directory made for this run (mkdtemp: a fresh
// name, for the user alone), so that nothing planted in a shared TEMP is used or stands in
// the way, and nobody can swap the program between its writing and its start. A signal
// ends the program's child, then removes both.
struct Installation {
  char directory[4096] = {};
  char program[4200] = {};
  pid_t child = -1;
};

Installation g_installation;

// Async-signal-safe: a signal's cleanup calls it.
void RemoveInstallation() {
  Installation& i = g_installation;
  if (i.child > 0) {
    kill(i.child, SIGHUP);
    kill(i.child, SIGCONT);
    // A moment for it to end; one that holds out runs on from a file without a name.
    for (int wait = 0; wait < 50 && waitpid(i.child, nullptr, WNOHANG) == 0; ++wait) {
      timespec pause = {0, 20 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    i.child = -1;
  }
  if (i.program[0]) unlink(i.program);
  if (i.directory[0]) rmdir(i.directory);
}

// Makes the directory and creates the program in it; -1 on failure.
int CreateProgram() {
  Installation& i = g_installation;
  const char* temp = getenv("TEMP");
  if (!temp || !*temp) temp = getenv("TMPDIR");
  if (!temp || !*temp) temp = "/tmp";
  size_t n = strlen(temp);
  snprintf(i.directory, sizeof i.directory, "%s%s~EXKEZ~X.XXXXXX", temp,
           temp[n - 1] == '/' || temp[n - 1] == '\\' ? "" : "/");
  for (char* p = i.directory; *p; ++p)
    if (*p == '\\') *p = '/';
  WatchSignals(RemoveInstallation);
  if (!mkdtemp(i.directory)) {
    i.directory[0] = 0;
    return -1;
  }
  snprintf(i.program, sizeof i.program, "%.4095s/~EXKEZ~X.EXE", i.directory);
  return open(i.program, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
}

void NoRoutine() {
  PrintFailure("This archive doesn't contain an installation routine.\n"
        "Run archive with a command line switch (/? for help).\n");
}

}  // namespace

int RunInstallation(SfxRun& run, int fd, uint64_t archive_offset, uint64_t facts_offset) {
  uint8_t facts[8];
  if (pread(fd, facts, sizeof facts, off_t(facts_offset)) != ssize_t(sizeof facts)) {
    NoRoutine();
    return 1;
  }
  uint32_t original = Get16(facts), packed = Get16(facts + 2), crc = Get32(facts + 4);

  char* name = g_installation.program;
  int out = CreateProgram();
  if (out < 0) {
    RemoveInstallation();
    PrintFailure("Cannot create/write temporary file. Either specify a TEMP envir. variable,\n"
          "or run archive with a command line switch (/? for help).\n");
    return 1;
  }
  InputStart(run.in, fd);
  uint64_t routine_at = 0;
  bool found = packed > 0 && ReadHeader(run.in, run.header) == kHeaderRead &&
               SkipExtended(run.in, packed + sizeof kSfxTag, &routine_at) && routine_at;
  FileSink sink(out);
  uint32_t decoded_crc = 0;
  found = found && InputSeek(run.in, routine_at + sizeof kSfxTag) &&
          DecodeData(run.in, 1, packed, original, nullptr, 0, sink, &decoded_crc) == 0 &&
          decoded_crc == crc;
  if (close(out) != 0) found = false;
  if (!found) {
    RemoveInstallation();
    NoRoutine();
    return 1;
  }

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    RemoveInstallation();
    PrintFailure("Cannot run the installation program.\n");
    return 1;
  }
  char tail[5];
  for (int i = 0; i < 4; ++i) tail[i] = char('A' + ((pair[1] >> (12 - 4 * i)) & 15));
  tail[4] = 0;
  fflush(stdout);
  pid_t child = fork();
  g_installation.child = child;
  if (child == 0) {
    fcntl(pair[1], F_SETFD, 0);  // the program's end of the channel stays open across exec
    char* args[] = {name, tail, nullptr};
    execve(name, args, environ);
    _exit(127);
  }
  close(pair[1]);
  g_service.run = &run;
  g_service.archive_offset = archive_offset;
  g_service.channel = pair[0];
  InputSeek(run.in, archive_offset);
  if (child > 0) {
    MidgeRequest r;
    int passed;
    while (Receive(r, &passed) && Serve(r, passed)) {
    }
  }
  close(pair[0]);
  if (g_service.output >= 0) close(g_service.output);
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  g_installation.child = -1;
  RemoveInstallation();
  if (child < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 127)) {
    PrintFailure("Cannot run the installation program.\n");
    return 1;
  }
  // The installation's own verdict is the archive's: a script that runs it learns whether
  // it succeeded. A program ended by a signal reports as the shell does, 128 + the signal.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace sfx
