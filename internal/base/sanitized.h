// Whether this build runs under a sanitizer, which makes the code several times slower, keeps
// freed memory in quarantine and reserves terabytes of address space: the tests widen their
// time-outs and memory allowances for it, and the .xls helper cannot limit its address space.
#pragma once

namespace base {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace base
