// The start of a program linked without the C library (the stub, Nib): the entry the
// kernel jumps to, and the few routines the compiler may call on its own.
#include <cstddef>

#include "sfx/small_syscall.h"

void SmallExit(int code) {
  for (;;) small_syscall::Call(231 /* exit_group */, code);
}

extern "C" void* memcpy(void* to, const void* from, size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  auto* f = static_cast<const unsigned char*>(from);
  while (n--) *t++ = *f++;
  return to;
}
extern "C" void* memset(void* to, int value, size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  while (n--) *t++ = static_cast<unsigned char>(value);
  return to;
}
extern "C" void* memmove(void* to, const void* from, size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  auto* f = static_cast<const unsigned char*>(from);
  if (t < f) {
    while (n--) *t++ = *f++;
  } else {
    while (n--) t[n] = f[n];
  }
  return to;
}
extern "C" int memcmp(const void* a, const void* b, size_t n) {
  auto* x = static_cast<const unsigned char*>(a);
  auto* y = static_cast<const unsigned char*>(b);
  for (; n--; ++x, ++y)
    if (*x != *y) return *x - *y;
  return 0;
}
// Clang calls bcmp where only equality matters.
extern "C" int bcmp(const void* a, const void* b, size_t n) { return memcmp(a, b, n); }
extern "C" void __cxa_pure_virtual() { SmallExit(127); }
void operator delete(void*, size_t) noexcept {}
void operator delete(void*) noexcept {}

// The kernel leaves the argument count, the arguments and the environment on the stack.
extern "C" [[noreturn]] void SmallEntry(long* stack) {
  int argc = int(stack[0]);
  char** argv = reinterpret_cast<char**>(stack + 1);
  SmallExit(SmallMain(argc, argv, argv + argc + 1));
}
__asm__(".globl _start\n"
        "_start:\n"
        "  xor %ebp, %ebp\n"
        "  mov %rsp, %rdi\n"
        "  and $-16, %rsp\n"
        "  call SmallEntry\n"
        "  hlt\n");
