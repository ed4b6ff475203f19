#pragma once

// Whether AddressSanitizer's runtime is in this process, found at run time
// rather than through the build's own macros, so that tests can hold what the
// build decided against what it is: a runtime function the sanitizer exports,
// weakly referenced, resolves only when its runtime is linked.
extern "C" int __asan_address_is_poisoned(void const volatile* addr) __attribute__((weak));

namespace fsdk::test {

inline bool asanRuntimeLoaded() {
    return &__asan_address_is_poisoned != nullptr;
}

}  // namespace fsdk::test
