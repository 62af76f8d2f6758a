// The data preparation of a program's start-up without its GL uploads: the mesh with its normals and the two
// images. The mesh is read into a record of its own and released again, so the mesh that the frames draw is
// never touched.

#include "postfx/scene/bmp_image.h"
#include "postfx/scene/mesh_file.h"

#include <cstdlib>
#include <string>

bool prepareProgramData() {
    Mesh prepared{};
    prepared.stripMode = 1;
    std::string failure;
    bool complete = readMeshFiles("./data/bunny", prepared, failure);
    releaseMeshArrays(prepared);
    for (const char* path : {"./data/keys.bmp", "./data/floor2.bmp"}) {
        RgbImage* image = loadBmpImage(path);
        complete = complete && image != nullptr;
        if (image != nullptr) {
            std::free(image->pixels);
            std::free(image);
        }
    }
    return complete;
}
