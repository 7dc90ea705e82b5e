// The decoders' output rule written the slow, obvious way, as an oracle for decoder tests: a
// circular dictionary, literals stored one by one, matches copied byte by byte from
// distance + 1 bytes back (modulo the dictionary size).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/decoder_io.h"

namespace kez::testing {

struct DictionaryModel {
  // The dictionary starts as the decoder's does in the tests: all zero.
  std::vector<uint8_t> dictionary = std::vector<uint8_t>(kDictionarySize, 0);
  uint32_t pos = 0;
  std::string output;

  void Literal(uint8_t byte) {
    dictionary[pos] = byte;
    output.push_back(char(byte));
    pos = (pos + 1) % kDictionarySize;
  }
  void Match(uint32_t length, uint32_t distance) {
    uint32_t src = (pos + kDictionarySize - distance % kDictionarySize - 1) % kDictionarySize;
    for (uint32_t i = 0; i < length; ++i) {
      Literal(dictionary[src]);
      src = (src + 1) % kDictionarySize;
    }
  }
};

}  // namespace kez::testing
