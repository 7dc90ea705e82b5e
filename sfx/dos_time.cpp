/*
 * Converts between host time and packed DOS time, both through local time.
 */
#include "sfx/dos_time.h"

namespace sfx {

uint32_t DosTime(time_t t) {
  tm local;
  localtime_r(&t, &local);
  if (local.tm_year < 80) return (1u << 21) | (1u << 16);  // DOS knows nothing before 1980
  // Seconds are stored halved to fit five bits: 59 is kept as 29 and comes back as 58.
  return uint32_t(local.tm_year - 80) << 25 | uint32_t(local.tm_mon + 1) << 21 |
         uint32_t(local.tm_mday) << 16 | uint32_t(local.tm_hour) << 11 |
         uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
}

time_t HostTime(uint32_t dos) {
  tm local = {};
  local.tm_year = int(dos >> 25) + 80;
  local.tm_mon = int((dos >> 21) & 15) - 1;
  local.tm_mday = int((dos >> 16) & 31);
  local.tm_hour = int((dos >> 11) & 31);
  local.tm_min = int((dos >> 5) & 63);
  local.tm_sec = int(dos & 31) * 2;
  // Lets mktime work out whether summer time applies.
  local.tm_isdst = -1;
  return mktime(&local);
}

}  // namespace sfx
