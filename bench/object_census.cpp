// Takes a snapshot in three steps: window-system counts from the platform layer, GL objects found
// by probing names, then memory figures. Textures, buffers and other shared objects are probed
// once in the window's context; framebuffers and vertex arrays belong to a single context, so they
// are summed with each context made current in turn. Two snapshots can then be compared or
// printed. The define comes before the includes so that GL headers declare the probing functions.
#define GL_GLEXT_PROTOTYPES 1
#include "bench/object_census.h"

#include "platform/test_hooks.h"
#include "postfx/host/effect_host.h"
#include "postfx/shell/app_window.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Names are handed out from 1 upwards and the programs make a few dozen objects, so scanning this far
// finds every one of them.
constexpr GLuint scannedNames = 4096;

int countNames(GLboolean (*isObject)(GLuint)) {
    int count = 0;
    for (GLuint name = 1; name <= scannedNames; ++name) count += isObject(name) ? 1 : 0;
    return count;
}

long residentKib() {
    long kib = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        // strtol skips the blanks after the label and stops at the unit, so "VmRSS:   5120 kB"
        // gives 5120. An unreadable file leaves 0.
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
        std::fclose(status);
    }
    return kib;
}

}  // namespace

// Leaves both memory figures out, since they can differ between runs that hold identical objects.
bool ObjectCensus::sameObjects(const ObjectCensus& other) const {
    return windows == other.windows && contexts == other.contexts && pbuffers == other.pbuffers &&
           textures == other.textures && buffers == other.buffers && programs == other.programs &&
           shaders == other.shaders && samplers == other.samplers && renderbuffers == other.renderbuffers &&
           framebuffers == other.framebuffers && vertexArrays == other.vertexArrays;
}

std::string ObjectCensus::describe() const {
    char text[400];
    std::snprintf(text, sizeof text,
                  "VmRSS %ld KiB, heap in use %ld KiB; windows %d, contexts %d, P-buffers %d; GL textures %d, "
                  "buffers %d, programs %d, shaders %d, samplers %d, renderbuffers %d, framebuffers %d, "
                  "vertex arrays %d",
                  residentKib, heapInUseKib, windows, contexts, pbuffers, textures, buffers, programs, shaders,
                  samplers, renderbuffers, framebuffers, vertexArrays);
    return text;
}

ObjectCensus takeObjectCensus() {
    ObjectCensus census;
    const platform::LiveObjects live = platform::liveObjects();
    census.windows = live.windows;
    census.contexts = live.contexts;
    census.pbuffers = live.pbuffers;

    wglMakeCurrent(appWindow.deviceContext, appWindow.renderContext);
    census.textures = countNames(glIsTexture);
    census.buffers = countNames(glIsBuffer);
    census.programs = countNames(glIsProgram);
    census.shaders = countNames(glIsShader);
    census.samplers = countNames(glIsSampler);
    census.renderbuffers = countNames(glIsRenderbuffer);
    // The null entry stands for the window's context, which is already current, so it has to come
    // first. A P-buffer that can't be made current adds nothing to the sums.
    PBuffer* const buffers[] = {nullptr, sceneBuffer, workBuffer};
    for (PBuffer* buffer : buffers) {
        if (buffer != nullptr && !buffer->makeCurrent()) continue;
        census.framebuffers += countNames(glIsFramebuffer);
        census.vertexArrays += countNames(glIsVertexArray);
    }
    wglMakeCurrent(appWindow.deviceContext, appWindow.renderContext);

    const struct mallinfo2 heap = mallinfo2();
    // glibc reports blocks it mapped separately in hblkhd, outside uordblks, so large allocations
    // count only through the sum.
    census.heapInUseKib = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
    census.residentKib = residentKib();
    return census;
}
