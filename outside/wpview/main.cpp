// WPVIEW.EXE: shows a file full-screen, text or hex. "WPVIEW file".
#include <cstdio>
#include <string>

#include "outside/wpview/document.h"
#include "outside/wpview/text_viewer.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  platform::InitHost(argc, argv);
  const std::vector<std::string>& arguments = platform::Arguments();
  if (arguments.size() < 2) {
    std::fputs("Usage: WPVIEW file\n", stderr);
    return 1;
  }
  kez::wpview::Document document;
  std::string error;
  if (!kez::wpview::LoadDocument(arguments[1], &document, &error)) {
    std::fprintf(stderr, "WPVIEW: %s\n", error.c_str());
    return 1;
  }
  return kez::wpview::RunViewer(document);
}
