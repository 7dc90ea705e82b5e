// KEZVIEW.EXE: the DOS personality started on the host, then the viewer.
#include "platform/machine.h"
#include "viewer/startup.h"

int main(int argc, char** argv) {
  platform::InitHost(argc, argv);
  return kez::RunViewer();
}
