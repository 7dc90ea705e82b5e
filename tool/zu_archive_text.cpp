// ZU prints names and comments from archives through the layer's console text service.
#include <stdio.h>

#include "platform/console_text.h"
#include "sfx/module_console.h"

namespace sfx {

void PrintArchiveText(const char* text, bool comment) {
  std::string shown = comment ? console_text::Text(text) : console_text::Name(text);
  fputs(shown.c_str(), stdout);
}

void PrintProgressMark() {
  fputs(console_text::Name("\xAF").c_str(), stdout);
  fflush(stdout);
}

}  // namespace sfx
