// The progress line of a large input while a packs it: on a terminal only, one line that
// counts up in place ("  packing NAME  42%") and is wiped when the member is written, so
// that the screen keeps the usual "Adding" lines alone.
#pragma once

#include <cstdint>
#include <string>

#include "outside/kez_archiver/archive_writer.h"

namespace kez::archiver {

// Inputs of at least this many bytes show the line.
inline constexpr uint64_t kProgressFrom = uint64_t(8) << 20;

// Passes the bytes of a source through, counting them against the input's size.
class ProgressSource final : public MemberSource {
 public:
  // shown: the member's name as the console shows it.
  ProgressSource(MemberSource& source, uint64_t size, std::string shown);
  ~ProgressSource() override;
  long Read(uint8_t* out, size_t n) override;
  bool Restart(uint64_t position) override;

 private:
  void Show();

  MemberSource& source_;
  uint64_t size_;
  std::string shown_;
  bool on_terminal_;
  uint64_t done_ = 0;
  int percent_ = -1;
};

}  // namespace kez::archiver
