// What the stub hands to the program it unpacked: its own file, open and positioned where
// the archive (or ZU's module block) begins, with that offset and the offset of the
// installation facts, in an environment variable that is removed at once, so that no
// program started later sees it.
#pragma once

#include <cstdint>

namespace sfx {

struct StubHandOver {
  int fd = -1;
  uint64_t archive_offset = 0;
  uint64_t facts_offset = 0;
};

// False when the program was not started by a stub.
bool TakeStubHandOver(StubHandOver* out);

}  // namespace sfx
