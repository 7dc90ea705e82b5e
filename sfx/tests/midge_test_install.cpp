// An installation program for the tests of Midge's service interface: it calls every
// service function and prints what each returned, one "name=value" line per result. The
// environment chooses the case: MIDGE_CASE=stop answers the callback with a stop,
// MIDGE_CASE=badwrite hands over a descriptor that cannot be written.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sfx/midge_client.h"

namespace {

int g_calls = 0;
bool g_stop = false;

int OnCallback(int reason) {
  ++g_calls;
  std::printf("callback=%d\n", reason);
  return g_stop ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!midge::Connect(argc, argv)) {
    std::printf("not started by Midge\n");
    return 3;
  }
  const char* c = std::getenv("MIDGE_CASE");
  std::string which = c ? c : "";
  g_stop = which == "stop";
  midge::Use32Bit();
  midge::SetCallback(OnCallback);
  int status = midge::Start();
  std::printf("start=%d\n", status);
  int member = 0;
  while (status == 0) {
    ++member;
    std::printf("member=%d name=%s full=%s original=%u compressed=%u crc=%08X attr=%u time=%08X\n",
                member, midge::NamePart().c_str(), midge::FullName().c_str(),
                midge::OriginalSize(), midge::CompressedSize(), midge::Crc(),
                midge::Attributes(), midge::TimeStamp());
    std::fflush(stdout);
    if (member % 3 == 1) {
      // Decoded into a file of the installation program's own.
      std::string out = "installed_" + midge::NamePart();
      int fd = which == "badwrite" ? open("/dev/null", O_RDONLY)
                                   : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      midge::SetHandle(fd);
      close(fd);
      status = midge::Decode();
      std::printf("decode=%d\n", status);
    } else if (member % 3 == 2) {
      status = midge::Test();
      std::printf("test=%d\n", status);
    } else {
      status = midge::Skip();
      std::printf("skip=%d\n", status);
    }
    std::fflush(stdout);
  }
  std::printf("callbacks=%d\n", g_calls);
  return 0;
}
