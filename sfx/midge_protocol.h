// The messages between Midge and the installation program it runs. The program's end of a
// local socket pair is named in its one argument: four letters "A" to "P", the descriptor's
// number, most significant nibble first. Each call is one request; Midge answers with one
// result, after calling back (a callback message, answered by the program) as often as the
// call needs. Function 7 passes its file descriptor along with the request.
#pragma once

#include <cstdint>

namespace sfx {

struct MidgeRequest {
  uint8_t function;  // AH: 0 to 14; kMidgeCallbackAnswer answers a callback
  uint8_t reserved;
  uint16_t dx;
  uint16_t cx;
  uint16_t padding;
};

struct MidgeReply {
  uint8_t kind;  // kMidgeResult or kMidgeCallback
  uint8_t reserved;
  uint16_t ax;      // result, or the callback's argument
  uint16_t dx;
  uint16_t length;  // bytes of text that follow (names), without a NUL
};

inline constexpr uint8_t kMidgeResult = 0;
inline constexpr uint8_t kMidgeCallback = 1;
inline constexpr uint8_t kMidgeCallbackAnswer = 0xFF;
inline constexpr uint8_t kMidgeLastFunction = 14;

// Statuses of functions 1, 8, 9 and 13.
inline constexpr int16_t kMidgeMember = 0;
inline constexpr int16_t kMidgeEnd = -1;
inline constexpr int16_t kMidgeBadHeader = -2;
inline constexpr int16_t kMidgeCrcMismatch = -3;
inline constexpr int16_t kMidgeWriteFailed = -4;
inline constexpr int16_t kMidgeStopped = -5;

}  // namespace sfx
