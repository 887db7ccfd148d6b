// Whether AddressSanitizer is built in: its runtime takes SIGSEGV (and stack
// overflows) for itself and reports them, so the emulator's own handler of
// that signal cannot be tried.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerOwnsSegv = true;
#elif defined(__has_feature)
constexpr bool kSanitizerOwnsSegv = __has_feature(address_sanitizer);
#else
constexpr bool kSanitizerOwnsSegv = false;
#endif
