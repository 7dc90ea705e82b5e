// The part of the C library that Nib uses, made of direct system calls, so that Nib is
// linked without the C library: the library's loader tables and start-up code were a third
// of Nib's program, which travels in front of every self-extracting archive made with it.
// Each routine does what Nib asks of it and no more (one stream, standard output; one
// directory listing at a time; local time from the zone file of TZ or /etc/localtime).
// The declarations of the system headers are not included: the callers see those, and the
// structures they pass are the kernel's own on x86-64 (stat, dirent, the head of termios).
#include <cstddef>
#include <cstdint>

#include "sfx/small_local_time.h"
#include "sfx/small_syscall.h"

using small_syscall::Call;

namespace {

int g_errno;

long Check(long r) {
  if (r < 0 && r > -4096) {
    g_errno = int(-r);
    return -1;
  }
  return r;
}

// Standard output, written out at each line end, when full and when flushed.
char g_out[2048];
size_t g_out_length;

void Flush() {
  size_t at = 0;
  while (at < g_out_length) {
    long n = Call(1, 1, long(g_out + at), long(g_out_length - at));
    if (n <= 0) break;
    at += size_t(n);
  }
  g_out_length = 0;
}

void Put(char c) {
  g_out[g_out_length++] = c;
  if (c == '\n' || g_out_length == sizeof g_out) Flush();
}

constexpr int kAtCurrent = -100;  // AT_FDCWD

}  // namespace

extern "C" {

char** environ;
void* stdout;

int* __errno_location() { return &g_errno; }

size_t strlen(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}
int strcmp(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return (unsigned char)*a - (unsigned char)*b;
}
int strcasecmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y || !x) return x - y;
  }
}
char* strchr(const char* s, int c) {
  for (;; ++s) {
    if (*s == char(c)) return const_cast<char*>(s);
    if (!*s) return nullptr;
  }
}
char* strrchr(const char* s, int c) {
  const char* found = nullptr;
  for (;; ++s) {
    if (*s == char(c)) found = s;
    if (!*s) return const_cast<char*>(found);
  }
}
char* strcpy(char* to, const char* from) {
  char* t = to;
  while ((*t++ = *from++)) {
  }
  return to;
}
int atoi(const char* s) {
  int n = 0;
  while (*s >= '0' && *s <= '9') n = n * 10 + (*s++ - '0');
  return n;
}

char* getenv(const char* name) {
  size_t n = strlen(name);
  for (char** e = environ; e && *e; ++e) {
    size_t k = 0;
    while (k < n && (*e)[k] == name[k]) ++k;
    if (k == n && (*e)[n] == '=') return *e + n + 1;
  }
  return nullptr;
}
int unsetenv(const char* name) {
  size_t n = strlen(name);
  char** kept = environ;
  for (char** e = environ; e && *e; ++e) {
    size_t k = 0;
    while (k < n && (*e)[k] == name[k]) ++k;
    if (!(k == n && (*e)[n] == '=')) *kept++ = *e;
  }
  if (kept) *kept = nullptr;
  return 0;
}

int fputs(const char* s, void*) {
  while (*s) Put(*s++);
  return 0;
}
int putchar(int c) {
  Put(char(c));
  return c;
}
size_t fwrite(const void* data, size_t size, size_t count, void*) {
  const char* p = static_cast<const char*>(data);
  for (size_t i = 0; i < size * count; ++i) Put(p[i]);
  return count;
}
int fflush(void*) {
  Flush();
  return 0;
}

// The formats Nib uses: %s, and %d and %u of numbers that are not negative, with a width
// of zeros ("%05u").
int snprintf(char* out, size_t size, const char* format, ...) {
  __builtin_va_list args;
  __builtin_va_start(args, format);
  char* at = out;
  char* end = out + size - 1;  // Nib's buffers are never empty
  for (const char* f = format; *f && at < end; ++f) {
    if (*f != '%') {
      *at++ = *f;
      continue;
    }
    int width = 0;
    while (*++f >= '0' && *f <= '9') width = width * 10 + (*f - '0');
    if (*f == 's') {
      for (const char* s = __builtin_va_arg(args, const char*); *s && at < end;) *at++ = *s++;
      continue;
    }
    unsigned n = __builtin_va_arg(args, unsigned);
    char digits[12];
    int k = 0;
    do {
      digits[k++] = char('0' + n % 10);
      n /= 10;
    } while (n || k < width);
    while (k && at < end) *at++ = digits[--k];
  }
  *at = 0;
  __builtin_va_end(args);
  return int(at - out);
}

// The one reading format of Nib: the stub's hand-over, "%d,%llu,%llu" (plain digits). The
// headers name sscanf so.
int __isoc99_sscanf(const char* s, const char* format, ...) {
  __builtin_va_list args;
  __builtin_va_start(args, format);
  int* fd = __builtin_va_arg(args, int*);
  int i = 0;
  for (; i < 3; ++i) {
    if ((i > 0 && *s++ != ',') || *s < '0' || *s > '9') break;
    unsigned long long n = 0;
    while (*s >= '0' && *s <= '9') n = n * 10 + unsigned(*s++ - '0');
    if (i == 0) *fd = int(n);
    else *__builtin_va_arg(args, unsigned long long*) = n;
  }
  __builtin_va_end(args);
  return i;
}

long read(int fd, void* buffer, size_t n) { return Check(Call(0, fd, long(buffer), long(n))); }
long write(int fd, const void* buffer, size_t n) {
  return Check(Call(1, fd, long(buffer), long(n)));
}
int openat(int dir, const char* path, int flags, int mode) {
  return int(Check(Call(257, dir, long(path), flags, mode)));
}
int open(const char* path, int flags, int mode) { return openat(kAtCurrent, path, flags, mode); }
int close(int fd) { return int(Check(Call(3, fd))); }
long lseek(int fd, long offset, int whence) { return Check(Call(8, fd, offset, whence)); }
int fstatat(int dir, const char* path, void* st, int flags) {
  return int(Check(Call(262, dir, long(path), long(st), flags)));
}
int stat(const char* path, void* st) { return fstatat(kAtCurrent, path, st, 0); }
int mkdirat(int dir, const char* path, int mode) {
  return int(Check(Call(258, dir, long(path), mode)));
}
int mkdir(const char* path, int mode) { return mkdirat(kAtCurrent, path, mode); }
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return int(Check(Call(264, from_dir, long(from), to_dir, long(to))));
}
int unlinkat(int dir, const char* path, int flags) {
  return int(Check(Call(263, dir, long(path), flags)));
}
int fchmod(int fd, int mode) { return int(Check(Call(91, fd, mode))); }
int futimens(int fd, const void* times) { return int(Check(Call(280, fd, 0, long(times), 0))); }
int umask(int mask) { return int(Call(95, mask)); }
int getpid() { return int(Call(39)); }
long readlink(const char* path, char* buffer, size_t n) {
  return Check(Call(89, long(path), long(buffer), long(n)));
}
int fcntl(int fd, int command, long argument) { return int(Check(Call(72, fd, command, argument))); }

// The terminal: the kernel's termios is the head of the library's.
int tcgetattr(int fd, void* settings) { return int(Check(Call(16, fd, 0x5401, long(settings)))); }
int tcsetattr(int fd, int, const void* settings) {
  return int(Check(Call(16, fd, 0x5402, long(settings))));
}
int isatty(int fd) {
  char settings[64];
  return tcgetattr(fd, settings) == 0;
}

// Signals: a handler returns through the kernel's sigreturn.
void SmallSignalReturn();
__asm__(".globl SmallSignalReturn\nSmallSignalReturn:\n  mov $15, %eax\n  syscall\n  hlt\n");
using Handler = void (*)(int);
Handler signal(int number, Handler handler) {
  struct {
    Handler handler;
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  } action = {handler, 0x14000000 /* SA_RESTORER | SA_RESTART */, SmallSignalReturn, 0};
  Call(13, number, long(&action), 0, 8);
  return nullptr;
}
int raise(int number) { return int(Call(62, getpid(), number)); }
[[noreturn]] void abort() {
  signal(6, nullptr);
  raise(6);
  for (;;) Call(231, 127);
}

// One directory listing at a time; the kernel's dirent64 is the library's dirent.
struct __dirstream {
  int fd;
  int at, length;
  alignas(8) char buffer[2048];
};
__dirstream g_listing;
__dirstream* fdopendir(int fd) {
  g_listing.fd = fd;
  g_listing.at = g_listing.length = 0;
  return &g_listing;
}
void* readdir(__dirstream* d) {
  if (d->at >= d->length) {
    long n = Call(217, d->fd, long(d->buffer), sizeof d->buffer);
    if (n <= 0) return nullptr;
    d->length = int(n);
    d->at = 0;
  }
  char* entry = d->buffer + d->at;
  d->at += *reinterpret_cast<uint16_t*>(entry + 16);
  return entry;
}
int closedir(__dirstream* d) { return close(d->fd); }

// Local time (small_local_time.cpp) into the head of the library's struct tm.
sfx::SmallTm* localtime_r(const long* t, sfx::SmallTm* out) {
  sfx::SmallLocalTime(*t, out);
  return out;
}
long mktime(sfx::SmallTm* fields) { return sfx::SmallMakeTime(*fields); }

}  // extern "C"

// Nib never allocates; these keep the C++ library's allocation out of the link (the code
// page module's string helpers name them, and are dropped as unused).
void* operator new(size_t) { abort(); }
namespace std {
void __throw_bad_alloc() { abort(); }
void __throw_length_error(const char*) { abort(); }
}  // namespace std
