#include "sfx/name_match.h"

#include "platform/ascii_case.h"

namespace sfx {

bool NameMatches(const char* p, const char* n) {
  while (*p) {
    if (*p == '*') {
      while (*n && *n != '.') ++n;
    } else if (*p == '?') {
      if (*n && *n != '.') ++n;
    } else if (*p == '.' && !*n) {
      // "NAME" has an empty extension, which "*.*" and "NAME." match.
    } else {
      if (ascii::Upper(*p) != ascii::Upper(*n)) return false;
      ++n;
    }
    ++p;
  }
  return !*n;
}

}  // namespace sfx
