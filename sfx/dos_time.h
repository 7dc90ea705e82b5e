// The packed DOS date and time (local time) and the host's clock.
#pragma once

#include <cstdint>
#include <ctime>

namespace sfx {

uint32_t DosTime(time_t t);
time_t HostTime(uint32_t dos);

}  // namespace sfx
