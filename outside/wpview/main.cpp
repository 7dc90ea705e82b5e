// WPVIEW.EXE: shows a file full-screen, text or hex. "WPVIEW file".
#include "outside/wpview/document.h"
#include "outside/wpview/text_viewer.h"
#include "platform/machine.h"
#include "platform/standard_options.h"

// Answers a standard option or loads the named file and runs the viewer on it, whose result
// becomes the exit code.
int main(int argc, char** argv) {
  platform::InitHost(argc, argv);
  if (platform::AnswerStandardOption(argc, argv, "Usage: WPVIEW file\n",
                                     "WPVIEW 1.1 (stand-in of the KEZ tools)\n"))
    return 0;
  kez::wpview::Document document;
  // No message is needed here: the loader has already printed the usage or the reason.
  if (!kez::wpview::LoadArgumentFile("WPVIEW", "WPVIEW file", &document)) return 1;
  return kez::wpview::RunViewer(document);
}
