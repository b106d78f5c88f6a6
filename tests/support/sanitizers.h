// Whether the tests run under AddressSanitizer, which reserves terabytes of address space for its shadow memory:
// no address-space limit (RLIMIT_AS) can be set under it.
#pragma once

namespace quoddle::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace quoddle::test
