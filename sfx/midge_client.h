// The client side of the Midge service interface, for an installation program that a Midge
// self-extracting archive runs. Include this header, call midge::Connect(argc, argv) first,
// then the functions below; each is one call of the service table.
//
//   if (!midge::Connect(argc, argv)) return 1;
//   midge::SetCallback([](int) { return 0; });
//   for (int s = midge::Start(); s == 0; ) { ... s = midge::Decode(); }
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "sfx/midge_protocol.h"

namespace midge {

using sfx::kMidgeBadHeader;
using sfx::kMidgeCrcMismatch;
using sfx::kMidgeEnd;
using sfx::kMidgeMember;
using sfx::kMidgeStopped;
using sfx::kMidgeWriteFailed;

// The callback: called with 0 after each decoded window and with 1 before the next volume
// is opened; a non-zero answer stops the call (status -5).
using Callback = int (*)(int reason);

namespace detail {
inline int g_channel = -1;
inline Callback g_callback = nullptr;

inline bool SendRequest(uint8_t function, uint16_t dx, uint16_t cx, int pass_fd) {
  sfx::MidgeRequest r = {function, 0, dx, cx, 0};
  iovec io = {&r, sizeof r};
  msghdr m = {};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (pass_fd >= 0) {
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &pass_fd, sizeof(int));
  }
  return sendmsg(g_channel, &m, MSG_NOSIGNAL) == ssize_t(sizeof r);
}

inline bool ReadAll(void* p, size_t n) {
  char* c = static_cast<char*>(p);
  while (n > 0) {
    ssize_t k = read(g_channel, c, n);
    if (k <= 0) return false;
    c += k;
    n -= size_t(k);
  }
  return true;
}

// One call: AX (and DX, and the text of functions 2 and 3) of the result. A broken channel
// gives AX 0xFFFB, as a stop would.
inline uint16_t Call(uint8_t function, uint16_t dx = 0, uint16_t cx = 0, uint16_t* dx_out = nullptr,
                     std::string* text = nullptr, int pass_fd = -1) {
  if (!SendRequest(function, dx, cx, pass_fd)) return uint16_t(kMidgeStopped);
  for (;;) {
    sfx::MidgeReply reply;
    if (!ReadAll(&reply, sizeof reply)) return uint16_t(kMidgeStopped);
    std::string body(reply.length, '\0');
    if (reply.length && !ReadAll(body.data(), body.size())) return uint16_t(kMidgeStopped);
    if (reply.kind == sfx::kMidgeCallback) {
      int answer = g_callback ? g_callback(reply.ax) : 0;
      if (!SendRequest(sfx::kMidgeCallbackAnswer, uint16_t(answer != 0), 0, -1))
        return uint16_t(kMidgeStopped);
      continue;
    }
    if (dx_out) *dx_out = reply.dx;
    if (text) *text = body;
    return reply.ax;
  }
}

inline uint32_t Call32(uint8_t function) {
  uint16_t dx = 0;
  uint16_t ax = Call(function, 0, 0, &dx);
  return uint32_t(dx) << 16 | ax;
}
}  // namespace detail

// Takes the channel from the program's argument; false when the program was not started by
// Midge.
inline bool Connect(int argc, char** argv) {
  if (argc < 2 || std::strlen(argv[1]) != 4) return false;
  int fd = 0;
  for (int i = 0; i < 4; ++i) {
    char c = argv[1][i];
    if (c < 'A' || c > 'P') return false;
    fd = fd << 4 | (c - 'A');
  }
  detail::g_channel = fd;
  return true;
}

inline int16_t Start() { return int16_t(detail::Call(1)); }                       // 1
inline std::string NamePart() {                                                   // 2
  std::string s;
  detail::Call(2, 0, 0, nullptr, &s);
  return s;
}
inline std::string FullName() {                                                   // 3
  std::string s;
  detail::Call(3, 0, 0, nullptr, &s);
  return s;
}
inline uint32_t OriginalSize() { return detail::Call32(4); }                      // 4
inline uint32_t CompressedSize() { return detail::Call32(5); }                    // 5
inline uint32_t Crc() { return detail::Call32(6); }                               // 6
// The descriptor is passed along; the program keeps its own.
inline void SetHandle(int fd) { detail::Call(7, 0, 0, nullptr, nullptr, fd); }    // 7
inline int16_t Skip() { return int16_t(detail::Call(8)); }                        // 8
inline int16_t Decode() { return int16_t(detail::Call(9)); }                      // 9
inline void SetCallback(Callback callback) {                                      // 10
  detail::g_callback = callback;
  detail::Call(10);
}
inline uint16_t Attributes() { return detail::Call(11); }                         // 11
// DOS date in the high word, time in the low word.
inline uint32_t TimeStamp() { return detail::Call32(12); }                        // 12
inline int16_t Test() { return int16_t(detail::Call(13)); }                       // 13
inline void Use32Bit() { detail::Call(14); }                                      // 14

}  // namespace midge
