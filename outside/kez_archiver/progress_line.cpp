/*
 * Passes reads through to a wrapped source and counts the bytes that come back, redrawing one
 * terminal line when the whole percentage changes. A successful restart moves the count to the new
 * position, so the percentage can also fall.
 */
#include "outside/kez_archiver/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace kez::archiver {

ProgressSource::ProgressSource(MemberSource& source, uint64_t size, std::string shown)
    : source_(source),
      size_(size),
      shown_(std::move(shown)),
      on_terminal_(size >= kProgressFrom && isatty(STDOUT_FILENO) == 1) {}

ProgressSource::~ProgressSource() {
  // percent_ is still -1 when nothing was drawn, and then there is no line to wipe.
  if (!on_terminal_ || percent_ < 0) return;
  // Wipes the line: what follows starts at its beginning.
  std::printf("\r\x1b[K");
  std::fflush(stdout);
}

long ProgressSource::Read(uint8_t* out, size_t n) {
  long got = source_.Read(out, n);
  if (got > 0) done_ += uint64_t(got);
  Show();
  return got;
}

bool ProgressSource::Restart(uint64_t position) {
  if (!source_.Restart(position)) return false;
  done_ = position;
  return true;
}

void ProgressSource::Show() {
  if (!on_terminal_) return;
  int percent = int(done_ >= size_ ? 100 : done_ * 100 / size_);
  if (percent == percent_) return;
  percent_ = percent;
  std::printf("\r  packing %s  %3d%%", shown_.c_str(), percent);
  std::fflush(stdout);
}

}  // namespace kez::archiver
