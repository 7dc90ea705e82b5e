// ZU prints names and comments from archives through the layer's console text service.
#include <stdio.h>
#include <string.h>

#include <optional>
#include <string>

#include "platform/console_text.h"
#include "platform/paths.h"
#include "sfx/module_console.h"

namespace sfx {

void PrintArchiveText(const char* text, bool comment, FILE* to) {
  std::string shown = comment ? console_text::Text(text) : console_text::Name(text);
  fputs(shown.c_str(), to);
}

void PrintHostText(const char* text, FILE* to) {
  fputs(console_text::HostName(text).c_str(), to);
}

void PrintProgressMark() {
  fputs(console_text::Name("\xAF").c_str(), stdout);
  fflush(stdout);
}

bool CodePageKnown() { return true; }  // the layer has ended the program otherwise

bool ToCodePage(const char* utf8, char* out, size_t out_size) {
  std::optional<std::string> oem = paths::Utf8ToCodePage(utf8);
  if (!oem || oem->size() + 1 > out_size) return false;
  memcpy(out, oem->c_str(), oem->size() + 1);
  return true;
}

}  // namespace sfx
