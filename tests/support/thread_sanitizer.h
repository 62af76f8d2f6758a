// VANTRY_THREAD_SANITIZER is defined in a build with ThreadSanitizer (GCC and clang). Its runtime defines
// malloc, operator new and delete itself, so a test that replaces them leaves that out there.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VANTRY_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTRY_THREAD_SANITIZER 1
#endif
#endif
