// The whole preparation of a geometry file held in memory: parsing, normals, centring and scaling, in the order
// the reader runs them.
#include "mesh_checks.h"
#include "postfx/scene/mesh_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Mesh m{};
    m.stripMode = 1;
    std::string failure;
    if (!parseGeometry(data, size, "fuzz.cnd", m, failure)) {
        checkRefusal(m, failure);
        return 0;
    }
    checkGeometry(m, size);
    if (computeNormals(m, "fuzz.cnd", failure)) {
        checkNormals(m);
        checkNoVertexGoesDark(m);
        centreAndScale(m.positions, m.vertexCount);
        checkPlaced(m);
    } else {
        FUZZ_CHECK(!failure.empty());
    }
    releaseMeshArrays(m);
    return 0;
}
