// Driver memory that reads as zeros when it is handed out, taken from the host only as it
// is touched (calloc: large blocks come as fresh pages of the host's). The simulated EMS
// and XMS drivers hand out megabytes at once; filling them with zeros first cost the
// viewer several milliseconds of its start for pages it mostly never touches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace platform {

class ZeroedBytes {
 public:
  // Replaces the bytes by size zero bytes; false (and none held) when the host has no
  // memory for them.
  bool Assign(size_t size) {
    bytes_.reset();
    size_ = 0;
    if (size == 0) return true;
    void* p = std::calloc(size, 1);
    if (!p) return false;
    bytes_.reset(static_cast<uint8_t*>(p));
    size_ = size;
    return true;
  }
  uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
  size_t size_ = 0;
};

}  // namespace platform
