// malloc, calloc, realloc and operator new are wrapped for the whole process; each call looks at its
// return address to tell whether this executable's code or a shared library made it. ThreadSanitizer's runtime
// defines these itself; under it nothing is wrapped and the counts stay 0.

#include "bench/allocation_counter.h"
#include "bench/executable_code.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define VANTRY_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang reports the sanitizer through __has_feature. The test is nested under defined(), because a
// preprocessor without that macro could not parse both in one condition.
#define VANTRY_THREAD_SANITIZER 1
#endif
#endif

// glibc's own entry points. The wrappers below forward to these, since calling malloc from inside
// malloc would recurse without end.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);
extern "C" void __libc_free(void* pointer);

namespace {

std::atomic<bool> counting{false};
std::atomic<uint64_t> ours{0};
std::atomic<uint64_t> libraries{0};
CodeRange executableCode;

// Runs inside malloc, so it must not allocate. It is marked maybe_unused because no wrapper calls
// it under ThreadSanitizer.
[[maybe_unused]] inline void note(void* caller) {
    if (!counting.load(std::memory_order_relaxed)) return;
    if (executableCode.contains(caller))
        ours.fetch_add(1, std::memory_order_relaxed);
    else
        libraries.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void startCountingAllocations() {
    // The range is looked up once, before counting goes on, so allocations made by the lookup are
    // not counted.
    if (executableCode.end == 0) executableCode = findExecutableCode();
    ours = 0;
    libraries = 0;
    counting = true;
}

AllocationCounts stopCountingAllocations() {
    counting = false;
    return AllocationCounts{ours.load(), libraries.load()};
}

#ifndef VANTRY_THREAD_SANITIZER
extern "C" void* malloc(size_t size) {
    // Taken in the wrapper itself, not in note(), so that it is the address malloc returns to.
    note(__builtin_return_address(0));
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    note(__builtin_return_address(0));
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size) {
    note(__builtin_return_address(0));
    return __libc_realloc(pointer, size);
}
extern "C" void free(void* pointer) { __libc_free(pointer); }

// Goes to __libc_malloc rather than malloc, so one new counts once and is credited to the code
// that called it.
void* operator new(size_t size) {
    note(__builtin_return_address(0));
    // A request for 0 bytes asks for 1, so a null result can only mean failure.
    if (void* pointer = __libc_malloc(size == 0 ? 1 : size)) return pointer;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    note(__builtin_return_address(0));
    if (void* pointer = __libc_malloc(size == 0 ? 1 : size)) return pointer;
    throw std::bad_alloc();
}
void operator delete(void* pointer) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, size_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, size_t) noexcept { __libc_free(pointer); }
#endif
