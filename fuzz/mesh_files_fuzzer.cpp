// The mesh reader on a geometry file and a strip file made from one input, read from real files as the
// programs read them. Input layout: a little-endian 32-bit word whose low 31 bits, modulo the remaining
// length plus one, give the geometry file's length; its top bit set means there is no strip file. The
// geometry bytes follow, and the rest is the strip file.
#include "mesh_checks.h"
#include "postfx/scene/mesh_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

std::string directory;
std::string basePath;

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

void removeFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "mesh_files_fuzzer_XXXXXX").string();
    if (error || !mkdtemp(&pattern[0])) {
        std::perror("no temporary folder for the mesh files");
        std::abort();
    }
    directory = pattern;
    basePath = directory + "/model";
    std::atexit(removeFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t word =
        uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    const size_t rest = size - 4;
    const size_t geometrySize = size_t(word & 0x7FFFFFFFu) % (rest + 1);
    const bool stripPresent = (word & 0x80000000u) == 0;
    const uint8_t* geometry = data + 4;
    FUZZ_CHECK(writeFile(basePath + ".cnd", geometry, geometrySize));
    if (stripPresent)
        FUZZ_CHECK(writeFile(basePath + ".strip", geometry + geometrySize, rest - geometrySize));
    else
        std::remove((basePath + ".strip").c_str());

    Mesh m{};
    m.stripMode = 1;
    std::string failure;
    if (readMeshFiles(basePath.c_str(), m, failure)) {
        checkGeometry(m, geometrySize);
        checkNormals(m);
        checkPlaced(m);
        checkStrip(m);
        // The strip is drawn only when its file is there and holds an index; otherwise the triangle list is.
        FUZZ_CHECK(m.stripMode == (stripPresent && m.stripIndexCount > 0 ? 1 : 0));
        if (m.stripMode == 0) FUZZ_CHECK(m.stripIndexCount == 0 && m.stripIndices == nullptr);
    } else {
        checkRefusal(m, failure);
    }
    releaseMeshArrays(m);
    return 0;
}
