// DOS memory services: the list of lists with the memory control block chain that
// host detection walks.
#pragma once

#include <cstdint>

#include "platform/dos_errors.h"

namespace dos {

// 52h: the address of the list of lists; the word just before it holds the segment of the
// first memory control block.
void GetListOfLists(uint16_t* segment, uint16_t* offset);

// 62h: the segment of the running program's program segment prefix (its memory block
// begins there, behind the memory control block one paragraph below).
uint16_t GetProgramSegmentPrefix();

// 4Ah: resizes the memory block that begins at the segment to that many paragraphs,
// taking from or giving back to free blocks behind it. Fails with kInsufficientMemory when
// it cannot grow that far (*largest then tells the most it could have) and with
// kInvalidMemoryBlock when no memory control block lies below the segment.
Error ResizeMemoryBlock(uint16_t segment, uint16_t paragraphs, uint16_t* largest);

}  // namespace dos
