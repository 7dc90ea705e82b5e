#include "platform/real_memory.h"

#include <vector>

namespace realmem {
namespace {

std::vector<uint8_t>& Image() {
  static std::vector<uint8_t> image(kSize);
  return image;
}

}  // namespace

// Segment arithmetic wraps past the end of the high memory area as on an 80286 with the
// A20 line on: nothing outside the image is ever touched.
uint8_t* At(uint16_t segment, uint16_t offset) {
  return Image().data() + (Linear(segment, offset) % kSize);
}

uint8_t PeekByte(uint16_t segment, uint16_t offset) { return *At(segment, offset); }

uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  return uint16_t(PeekByte(segment, offset) | PeekByte(segment, uint16_t(offset + 1)) << 8);
}

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) { *At(segment, offset) = value; }

void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  PokeByte(segment, offset, uint8_t(value));
  PokeByte(segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

}  // namespace realmem
