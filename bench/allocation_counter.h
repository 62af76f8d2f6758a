// Counts heap allocations while counting is on, split by who asked: code linked into this executable
// (the framework, the platform layer and the effect) or a shared library (the OpenGL driver, SDL, libc).
#pragma once

#include <cstdint>

struct AllocationCounts {
    uint64_t ours;
    uint64_t libraries;
};

void startCountingAllocations();
AllocationCounts stopCountingAllocations();
