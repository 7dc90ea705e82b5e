// DOS memory services: the list of lists with the memory control block chain that
// host detection walks.
#pragma once

#include <cstdint>

namespace dos {

// 52h: the address of the list of lists; the word just before it holds the segment of the
// first memory control block.
void GetListOfLists(uint16_t* segment, uint16_t* offset);

}  // namespace dos
