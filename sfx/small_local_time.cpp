#include "sfx/small_local_time.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>

namespace sfx {
namespace {

bool Leap(long y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }
long DaysOfYear(long y) { return 365 + Leap(y); }
long DaysOfMonth(long y, long m) {  // m 0 to 11
  return m == 1 ? 28 + Leap(y) : 30 + ((m < 7) == (m % 2 == 0));
}
// Days from 1970-01-01 to the first of month m (0 to 11) of year y (1970 on).
long DaysBefore(long y, long m) {
  long days = 0;
  for (long k = 0; k < m; ++k) days += DaysOfMonth(y, k);
  for (long k = 1970; k < y; ++k) days += DaysOfYear(k);
  return days;
}
// The year of a day from 1970-01-01, and the days left in it.
long YearOf(long* days) {
  long y = 1970;
  while (*days >= DaysOfYear(y)) *days -= DaysOfYear(y++);
  return y;
}

// A day of the summer time rule: "Mm.w.d" (weekday d of week w of month m, week 5 the
// last), "Jn" (day 1 to 365, no February 29) or "n" (day 0 to 365); then the local time.
struct RuleDay {
  char kind;
  long m, w, d, time;
};

// The rule of a TZ string ("CET-1CEST,M3.5.0,M10.5.0/3"), which a zone file also carries
// for the years after its table.
struct Rule {
  bool valid, summer;
  long standard, daylight;  // seconds east of UTC
  RuleDay start, end;
};

struct Zone {
  bool loaded;
  Rule rule;  // after the table, or alone when no file was read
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

long Number(const char** s) {
  long n = 0;
  while (**s >= '0' && **s <= '9') n = n * 10 + (*(*s)++ - '0');
  return n;
}

// "[+|-]hh[:mm[:ss]]" in seconds, as written (west of UTC for a zone's offset).
long Clock(const char** s) {
  long sign = **s == '-' ? -1 : 1;
  if (**s == '-' || **s == '+') ++*s;
  long total = 0;
  for (long unit = 3600; unit >= 1; unit /= 60) {
    total += Number(s) * unit;
    if (**s != ':') break;
    ++*s;
  }
  return sign * total;
}

// A zone name, "EST" or "<+0530>"; false when there is none.
bool SkipName(const char** s) {
  const char* p = *s;
  if (*p == '<') {
    while (*p && *p != '>') ++p;
    if (*p) ++p;
  } else {
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) ++p;
  }
  bool named = p != *s;
  *s = p;
  return named;
}

void ReadRuleDay(const char** s, RuleDay* day) {
  day->kind = **s == 'M' || **s == 'J' ? *(*s)++ : 'n';
  day->m = Number(s);
  if (day->kind == 'M') {
    if (**s == '.') ++*s;
    day->w = Number(s);
    if (**s == '.') ++*s;
    day->d = Number(s);
  }
  day->time = 7200;
  if (**s == '/') {
    ++*s;
    day->time = Clock(s);
  }
}

Rule ReadRule(const char* s) {
  Rule r = {};
  SkipName(&s);
  r.standard = r.daylight = -Clock(&s);
  r.valid = true;
  if (!SkipName(&s)) return r;
  r.summer = true;
  r.daylight = r.standard + 3600;
  if (*s && *s != ',') r.daylight = -Clock(&s);
  const char* rules = *s == ',' ? s + 1 : "M3.2.0,M11.1.0";  // the library's default
  ReadRuleDay(&rules, &r.start);
  if (*rules == ',') ++rules;
  ReadRuleDay(&rules, &r.end);
  return r;
}

// The day (from 1970-01-01) on which a rule's change falls in year y.
long DayOf(const RuleDay& day, long y) {
  long first = DaysBefore(y, day.kind == 'M' ? day.m - 1 : 0);
  if (day.kind == 'J') return first + day.m - 1 + (Leap(y) && day.m >= 60);
  if (day.kind != 'M') return first + day.m;
  long n = (day.d - (first + 4) % 7 + 7) % 7 + (day.w - 1) * 7;  // 1970-01-01 was a Thursday
  while (n >= DaysOfMonth(y, day.m - 1)) n -= 7;
  return first + n;
}

long RuleOffset(const Rule& r, long t) {
  if (!r.summer) return r.standard;
  long days = (t + r.standard) / 86400;
  if (days < 0) days = 0;
  long y = YearOf(&days);
  long start = DayOf(r.start, y) * 86400 + r.start.time - r.standard;
  long end = DayOf(r.end, y) * 86400 + r.end.time - r.daylight;
  bool summer = start < end ? t >= start && t < end : !(t >= end && t < start);
  return summer ? r.daylight : r.standard;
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
  while (size < long(sizeof g_file) - 1 &&
         (n = read(fd, g_file + size, sizeof g_file - 1 - size)) > 0)
    size += n;
  close(fd);
  g_file[size] = 0;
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
    // Behind the second part: the rule for the years after the table, between line ends.
    char* footer = reinterpret_cast<char*>(const_cast<uint8_t*>(h + 44 + data));
    if (width == 8 && *footer == '\n' && footer[1] != '\n') {
      char* line_end = footer + 1;
      while (*line_end && *line_end != '\n') ++line_end;
      *line_end = 0;
      g_zone.rule = ReadRule(footer + 1);
    }
    return true;
  }
}

long TransitionTime(uint32_t i) {
  const uint8_t* p = g_zone.times + i * g_zone.width;
  return g_zone.width == 8 ? long(uint64_t(Big32(p)) << 32 | Big32(p + 4))
                           : long(int32_t(Big32(p)));
}

// Seconds east of UTC at the moment t.
long OffsetAt(long t) {
  if (!g_zone.loaded) {
    g_zone.loaded = true;
    const char* tz = getenv("TZ");
    if (!tz) tz = "/etc/localtime";
    if (*tz == ':') ++tz;
    if (!ReadZoneFile(tz)) g_zone.rule = ReadRule(tz);
  }
  if (!g_zone.types) return RuleOffset(g_zone.rule, t);
  uint32_t kind = 0;
  for (uint32_t i = 0; i < g_zone.count && TransitionTime(i) <= t; ++i) kind = g_zone.kinds[i];
  if (g_zone.rule.valid && g_zone.count && t >= TransitionTime(g_zone.count - 1))
    return RuleOffset(g_zone.rule, t);
  return long(int32_t(Big32(g_zone.types + kind * 6)));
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
  long y = YearOf(&days);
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
  long days = DaysBefore(y, m) + tm.mday - 1;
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
