/*
 * Parses three decimal numbers from the environment; on failure both offsets stay untouched,
 * though fd may already be overwritten.
 */
#include "sfx/stub_handover.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include "sfx/image_facts.h"

namespace sfx {

bool TakeStubHandOver(StubHandOver* out) {
  const char* handed = getenv(kStubVariable);
  unsigned long long archive = 0, facts = 0;
  bool ok = handed && sscanf(handed, "%d,%llu,%llu", &out->fd, &archive, &facts) == 3 &&
            out->fd >= 0;
  unsetenv(kStubVariable);
  if (!ok) return false;
  out->archive_offset = archive;
  out->facts_offset = facts;
  // The descriptor arrived open through exec and must not pass on further.
  fcntl(out->fd, F_SETFD, FD_CLOEXEC);
  return true;
}

}  // namespace sfx
