// The program's mesh: reading it at start-up (a refused file is reported here, in a message box), where the
// prepared mesh lives for drawing, and the draw itself. On a driver with GL_NV_vertex_array_range
// the positions and normals are copied into one 64-byte-aligned block of ordinary memory (no driver memory,
// no declared range); otherwise the mesh's own arrays are drawn, locked once with GL_EXT_compiled_vertex_array
// in the loading context where that is listed.
#include "postfx/scene/mesh.h"

#include "platform/opengl.h"
#include "postfx/gl/gl_extensions.h"
#include "postfx/scene/mesh_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

Mesh mesh = {0, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 1, nullptr, nullptr, 0, nullptr};

namespace {

void releaseVertexBlock() {
    std::free(mesh.vertexBlock);
    mesh.vertexBlock = nullptr;
    mesh.vertexBlockSize = 0;
}

}  // namespace

bool readMesh(const char* basePath) {
    std::string failure;
    if (readMeshFiles(basePath, mesh, failure)) return true;
    MessageBoxA(NULL, failure.c_str(), "Vantry", MB_OK | MB_ICONERROR);
    return false;
}

void* allocateVertexMemory(size_t size) {
    releaseVertexBlock();
    // vertexBlockSize holds 32 bits; a larger request cannot be recorded, so it is refused like a lack of memory.
    if (size > UINT32_MAX - 64) return nullptr;
    void* block = std::malloc(size + 64);
    if (!block) return nullptr;
    mesh.vertexBlock = block;
    mesh.vertexBlockSize = static_cast<uint32_t>(size);
    // Start plus 64, rounded down to a multiple of 64: 1 to 64 bytes into the block, so `size` bytes fit.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 64) & ~uintptr_t(63);
    return reinterpret_cast<void*>(aligned);
}

bool loadMesh(const char* basePath) {
    // A reload (one per window context) replaces the previous block; the arrays are replaced by readMesh.
    releaseVertexBlock();
    if (!readMesh(basePath)) return false;

    discoverExtensions();

    const size_t arrayBytes = 12 * size_t(mesh.vertexCount);
    if (glExtensions.hasVertexArrayRange) {
        uint8_t* block = static_cast<uint8_t*>(allocateVertexMemory(2 * arrayBytes));
        if (!block) {
            MessageBoxA(NULL,
                        "Für die Eckpunkte des Meshes ist nicht genug Speicher frei ! Bitte andere Programme "
                        "beenden und das Programm neu starten.",
                        "Vantry", MB_OK | MB_ICONERROR);
            return false;
        }
        mesh.drawPositions = reinterpret_cast<Vector3*>(block);
        mesh.drawNormals = reinterpret_cast<Vector3*>(block + arrayBytes);
        if (arrayBytes > 0) {
            std::memcpy(mesh.drawPositions, mesh.positions, arrayBytes);
            std::memcpy(mesh.drawNormals, mesh.normals, arrayBytes);
        }
        return true;
    }

    mesh.drawPositions = mesh.positions;
    mesh.drawNormals = mesh.normals;
    // The lock covers every vertex and is never released. An empty mesh has nothing to lock (a count of 0
    // would only raise GL_INVALID_VALUE).
    if (glExtensions.hasCompiledVertexArray && glExtensions.glLockArraysEXT && mesh.vertexCount > 0)
        glExtensions.glLockArraysEXT(0, static_cast<GLsizei>(mesh.vertexCount));
    return true;
}

namespace {
bool meshDrawFlushes = true;
}  // namespace

void setMeshDrawFlush(bool flush) { meshDrawFlushes = flush; }

void drawMesh() {
    if (glExtensions.hasVertexArrayRange) glEnableClientState(GL_VERTEX_ARRAY_RANGE_WITHOUT_FLUSH_NV);
    glVertexPointer(3, GL_FLOAT, 0, mesh.drawPositions);
    glNormalPointer(GL_FLOAT, 0, mesh.drawNormals);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    if (mesh.stripMode == 1)
        glDrawElements(GL_TRIANGLE_STRIP, static_cast<GLsizei>(mesh.stripIndexCount), GL_UNSIGNED_INT,
                       mesh.stripIndices);
    else
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(3 * size_t(mesh.triangleCount)), GL_UNSIGNED_INT,
                       mesh.triangleIndices);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    if (glExtensions.hasVertexArrayRange) glDisableClientState(GL_VERTEX_ARRAY_RANGE_WITHOUT_FLUSH_NV);
    if (meshDrawFlushes) glFlush();
}
