// Local time for Nib, which is linked without the C library (small_libc.cpp): localtime_r
// and mktime as Nib calls them, from the zone file that TZ names (or /etc/localtime). A TZ
// that names no file is read as a fixed offset ("UTC0", "EST5"); the rules of summer time
// after a zone file's last transition are not applied (the file's last offset holds).
#include <cstdint>

#include "sfx/small_syscall.h"

using small_syscall::Call;

extern "C" char* getenv(const char* name);

namespace {

// The library's struct tm, as far as Nib uses it.
struct Tm {
  int sec, min, hour, mday, mon, year, wday, yday, isdst;
  long gmtoff;
  const char* zone;
};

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
  long fd = Call(2, long(full), 0 /* O_RDONLY */);
  if (fd < 0) return false;
  long size = 0, n;
  while (size < long(sizeof g_file) &&
         (n = Call(0, fd, long(g_file + size), long(sizeof g_file - size))) > 0)
    size += n;
  Call(3, fd);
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

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (month 1 to 12).
long DaysFromCivil(long y, long m, long d) {
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

extern "C" {

Tm* localtime_r(const long* t, Tm* out) {
  long local = *t + OffsetAt(*t);
  long days = local / 86400, rest = local % 86400;
  if (rest < 0) rest += 86400, --days;
  out->hour = int(rest / 3600);
  out->min = int(rest / 60 % 60);
  out->sec = int(rest % 60);
  // The civil date of a day number (the inverse of DaysFromCivil).
  long z = days + 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  long m = mp < 10 ? mp + 3 : mp - 9;
  out->mday = int(doy - (153 * mp + 2) / 5 + 1);
  out->mon = int(m - 1);
  out->year = int(yoe + era * 400 + (m <= 2) - 1900);
  return out;
}

// Fields out of their range carry over, as the library's mktime does.
long mktime(Tm* tm) {
  long months = long(tm->year) * 12 + tm->mon;
  long year = (months >= 0 ? months : months - 11) / 12;
  long month = months - year * 12;
  long local = (DaysFromCivil(year + 1900, month + 1, 1) + tm->mday - 1) * 86400 +
               long(tm->hour) * 3600 + long(tm->min) * 60 + tm->sec;
  long t = local - OffsetAt(local);
  return local - OffsetAt(t);
}

}  // extern "C"
