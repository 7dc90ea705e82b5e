// Local time for Nib, which is linked without the C library: small_libc.cpp offers
// localtime_r and mktime over these, from the zone file that TZ names (or /etc/localtime).
// A TZ that names no file is read as a fixed offset ("UTC0", "EST5"); the rules of summer
// time after a zone file's last transition are not applied (the file's last offset holds).
#pragma once

namespace sfx {

// The head of the library's struct tm (year from 1900, month 0 to 11).
struct SmallTm {
  int sec, min, hour, mday, mon, year;
};

void SmallLocalTime(long t, SmallTm* out);
// Fields out of their range carry over, as the library's mktime does.
long SmallMakeTime(const SmallTm& fields);
// The zone is read at the first use; after a change of TZ it is read again.
void SmallForgetZone();

}  // namespace sfx
