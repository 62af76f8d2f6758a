// What a running program holds, counted from inside the process: resident memory, the allocator's bytes in
// use, the platform's windows, contexts and P-buffers, and the GL objects of the window's and both P-buffers'
// contexts. Reopening the window must leave every count where the first opening left it.
#pragma once

#include <string>

struct ObjectCensus {
    long residentKib = 0;
    long heapInUseKib = 0;
    int windows = 0, contexts = 0, pbuffers = 0;
    // Objects of the share group, counted once.
    int textures = 0, buffers = 0, programs = 0, shaders = 0, samplers = 0, renderbuffers = 0;
    // Container objects, summed over the three contexts.
    int framebuffers = 0, vertexArrays = 0;

    bool sameObjects(const ObjectCensus& other) const;
    std::string describe() const;
};

// Counts with the window's context current and leaves it current. Needs the effect to be running.
ObjectCensus takeObjectCensus();
