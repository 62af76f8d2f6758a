// The geometry file parser on arbitrary bytes: it accepts only what the rest of the program can rely on, and a
// refusal leaves the mesh empty with a message.
#include "mesh_checks.h"
#include "postfx/scene/mesh_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Mesh m{};
    m.stripMode = 1;
    std::string failure;
    if (parseGeometry(data, size, "fuzz.cnd", m, failure)) {
        checkGeometry(m, size);
    } else {
        checkRefusal(m, failure);
    }
    releaseMeshArrays(m);
    return 0;
}
