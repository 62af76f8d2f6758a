// The strip file parser on arbitrary bytes. The first four bytes (little-endian) are the mesh's vertex count,
// the rest is the strip file.
#include "mesh_checks.h"
#include "postfx/scene/mesh_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Mesh m{};
    m.stripMode = 1;
    m.vertexCount = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    std::string failure;
    if (parseStrip(data + 4, size - 4, "fuzz.strip", m, failure)) {
        FUZZ_CHECK(4 + 2 * uint64_t(m.stripIndexCount) <= size - 4);
        checkStrip(m);
    } else {
        FUZZ_CHECK(m.stripIndices == nullptr && m.stripIndexCount == 0);
        FUZZ_CHECK(!failure.empty());
    }
    m.vertexCount = 0;
    releaseMeshArrays(m);
    return 0;
}
