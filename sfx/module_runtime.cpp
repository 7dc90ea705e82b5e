// The two pieces of the C++ runtime that the modules' classes refer to, so that the modules
// need no C++ library at run time (it would cost size and start-up time for nothing).
#include <cstddef>
#include <cstdlib>

extern "C" void __cxa_pure_virtual() { abort(); }
void operator delete(void*, std::size_t) noexcept {}
void operator delete(void*) noexcept {}
