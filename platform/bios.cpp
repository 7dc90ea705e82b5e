#include "platform/bios.h"

#include "platform/platform_internal.h"

namespace bios {

// The host has no floppy drive, but DOS machines always report at least one: bit 0 set with
// bits 6 and 7 clear says one drive, so B: is the same drive as A:, which is what drive
// letter rules on a single-floppy machine expect. Video bits 4 and 5 say 80x25 colour.
uint16_t GetEquipmentWord() { return platform::internal::Current().machine.equipment_word; }

}  // namespace bios
