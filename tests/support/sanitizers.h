// Whether this build runs under the address sanitizer: its shadow memory and reserved
// address space make memory limits and peaks of a program no measure of the program.
#pragma once

namespace kez::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace kez::testing
