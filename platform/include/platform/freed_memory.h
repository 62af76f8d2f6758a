// Giving the pages that the C allocator holds free back to the system, where the C library can.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

// glibc keeps freed memory for reuse, and keeps the top of its heap as long as that is smaller than a trim
// threshold, which it raises (up to 64 MiB) whenever a large block is freed; this returns what it keeps. A
// release takes 1 to 1.5 ms. Other C libraries (the Windows one) have nothing to ask for, and it does nothing.
inline void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace platform
