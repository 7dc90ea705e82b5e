#include "sfx/small_local_time.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>

namespace sfx {
namespace {

struct Zone {
  bool loaded;
  long fixed;  // seconds east of UTC when no file was read
  const uint8_t* times;  // transition times, big-endian, `width` bytes each
  const uint8_t* kinds;  // the type of each transition
  const uint8_t* types;  // six bytes per type: offset (big-endian), DST flag, name index
  uint32_t count, width;
};

Zone g_zone;
uint8_t g_file[65536];

uint32_t Big32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// "NAME[+|-]hh[:mm[:ss]]": the hours are west of UTC.
long FixedOffset(const char* s) {
  if (*s == '<') {
    while (*s && *s != '>') ++s;
    if (*s) ++s;
  } else {
    while ((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z')) ++s;
  }
  long sign = *s == '-' ? 1 : -1;
  if (*s == '-' || *s == '+') ++s;
  long total = 0;
  for (long unit = 3600; unit >= 1; unit /= 60) {
    long n = 0;
    while (*s >= '0' && *s <= '9') n = n * 10 + (*s++ - '0');
    total += n * unit;
    if (*s != ':') break;
    ++s;
  }
  return sign * total;
}

bool ReadZoneFile(const char* name) {
  char path[512] = "/usr/share/zoneinfo/";
  const char* full = name;
  if (*name != '/') {
    uint32_t at = 20, k = 0;
    while (name[k] && at + 1 < sizeof path) path[at++] = name[k++];
    path[at] = 0;
    if (name[k]) return false;
    full = path;
  }
  int fd = open(full, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  long size = 0, n;
  while (size < long(sizeof g_file) && (n = read(fd, g_file + size, sizeof g_file - size)) > 0)
    size += n;
  close(fd);
  const uint8_t* h = g_file;
  const uint8_t* end = g_file + size;
  for (uint32_t width = 4;; width = 8) {
    if (end - h < 44 || Big32(h) != 0x545A6966 /* TZif */) return false;
    uint32_t isut = Big32(h + 20), isstd = Big32(h + 24), leaps = Big32(h + 28);
    uint32_t count = Big32(h + 32), types = Big32(h + 36), chars = Big32(h + 40);
    uint64_t data = uint64_t(count) * (width + 1) + uint64_t(types) * 6 + chars +
                    uint64_t(leaps) * (width + 4) + isstd + isut;
    if (types == 0 || uint64_t(end - h - 44) < data) return false;
    if (width == 4 && h[4] >= '2') {
      h += 44 + data;  // the second part has 64-bit times
      continue;
    }
    g_zone.times = h + 44;
    g_zone.kinds = g_zone.times + uint64_t(count) * width;
    g_zone.types = g_zone.kinds + count;
    g_zone.count = count;
    g_zone.width = width;
    for (uint32_t i = 0; i < count; ++i)
      if (g_zone.kinds[i] >= types) return false;
    return true;
  }
}

// Seconds east of UTC at the moment t.
long OffsetAt(long t) {
  if (!g_zone.loaded) {
    g_zone.loaded = true;
    const char* tz = getenv("TZ");
    if (!tz) tz = "/etc/localtime";
    if (*tz == ':') ++tz;
    if (!ReadZoneFile(tz)) g_zone.fixed = FixedOffset(tz);
  }
  if (!g_zone.types) return g_zone.fixed;
  uint32_t kind = 0;
  for (uint32_t i = 0; i < g_zone.count; ++i) {
    const uint8_t* p = g_zone.times + i * g_zone.width;
    long when = g_zone.width == 8 ? long(uint64_t(Big32(p)) << 32 | Big32(p + 4))
                                  : long(int32_t(Big32(p)));
    if (when > t) break;
    kind = g_zone.kinds[i];
  }
  return long(int32_t(Big32(g_zone.types + kind * 6)));
}

bool Leap(long y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }
long DaysOfYear(long y) { return 365 + Leap(y); }
long DaysOfMonth(long y, long m) {  // m 0 to 11
  return m == 1 ? 28 + Leap(y) : 30 + ((m < 7) == (m % 2 == 0));
}

}  // namespace

void SmallForgetZone() { g_zone = Zone{}; }

void SmallLocalTime(long t, SmallTm* out) {
  long local = t + OffsetAt(t);
  long days = local / 86400, rest = local % 86400;
  if (rest < 0) rest += 86400, --days;
  out->hour = int(rest / 3600);
  out->min = int(rest / 60 % 60);
  out->sec = int(rest % 60);
  // Nib asks only about file times, which DOS dates hold from 1980: the years are counted
  // one by one, from 1970 up to some thousand years ahead.
  if (days < 0) days = 0;
  if (days > 1000000) days = 1000000;
  long y = 1970;
  while (days >= DaysOfYear(y)) days -= DaysOfYear(y++);
  long m = 0;
  while (days >= DaysOfMonth(y, m)) days -= DaysOfMonth(y, m++);
  out->year = int(y - 1900);
  out->mon = int(m);
  out->mday = int(days + 1);
}

long SmallMakeTime(const SmallTm& tm) {
  long months = long(tm.year) * 12 + tm.mon;
  long y = (months >= 0 ? months : months - 11) / 12;
  long m = months - y * 12;
  y += 1900;
  long days = tm.mday - 1;
  for (long k = 0; k < m; ++k) days += DaysOfMonth(y, k);
  for (long k = 1970; k < y; ++k) days += DaysOfYear(k);
  long local = days * 86400 + long(tm.hour) * 3600 + long(tm.min) * 60 + tm.sec;
  // The offsets of the day before and the day after: where both fit (the hour that comes
  // twice when the clocks go back) the earlier moment is taken, as the library does.
  long best = local - OffsetAt(local - OffsetAt(local));
  for (long around = -86400; around <= 86400; around += 172800) {
    long t = local - OffsetAt(local + around);
    if (OffsetAt(t) == local - t && t < best) best = t;
  }
  return best;
}

}  // namespace sfx
