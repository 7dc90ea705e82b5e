// BIOS services and the BIOS data area.
#pragma once

#include <cstdint>

namespace bios {

// Interrupt 11h: the equipment word. Bits 6 and 7 hold the number of floppy drives minus
// one when bit 0 is set.
uint16_t GetEquipmentWord();

}  // namespace bios
