// The processor as a real-mode program tests it: the FLAGS register behaves as the host
// processor family would (the host is an 80386 or later; the test back end may say otherwise).
#pragma once

#include <cstdint>

namespace cpu {

// PUSHF: the current FLAGS value.
uint16_t PushFlags();
// POPF: loads FLAGS; bits the processor cannot change keep their fixed values.
void PopFlags(uint16_t flags);

}  // namespace cpu
