/*
 * Normalises a typed archive name, changing only ASCII letters and the extension.
 */
#include "archive/archive_name.h"

namespace kez {

size_t FileNamePartAt(std::string_view path) {
  const size_t at = path.find_last_of("\\:");
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string NormaliseArchiveName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  if (!out.empty() && out.back() == '.') {
    out.pop_back();
  } else if (out.find('.', FileNamePartAt(out)) == std::string::npos) {
    // Dots in directories don't count: "C:\A.B\X" becomes "C:\A.B\X.KEZ"; an empty name becomes
    // ".KEZ".
    out += ".KEZ";
  }
  return out;
}

}  // namespace kez
