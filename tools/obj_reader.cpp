// OBJ models through tinyobjloader: every shape's faces, with polygons fanned here so that their winding
// is kept exactly as the file gives it.
#include "tools/model_reader.h"

#include <tiny_obj_loader.h>

#include <cstdio>

// On a polygon with corners 4, 5, 6, 7 this adds (4, 5, 6) and then (4, 6, 7). Writing the loop
// bound as i + 1 < size keeps it from wrapping on an empty list, and a face with one or two
// corners adds nothing.
void appendFan(const std::vector<uint32_t>& corners, std::vector<uint32_t>& triangles) {
    for (size_t i = 1; i + 1 < corners.size(); ++i) {
        triangles.push_back(corners[0]);
        triangles.push_back(corners[i]);
        triangles.push_back(corners[i + 1]);
    }
}

bool readObjModel(const char* path, ModelGeometry& model, std::string& error) {
    tinyobj::attrib_t attributes;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warnings;
    std::string errors;
    // Materials are not needed; a missing .mtl file only produces a warning, which is not shown.
    if (!tinyobj::LoadObj(&attributes, &shapes, &materials, &warnings, &errors, path, nullptr, false)) {
        error = std::string("cannot read the OBJ model ") + path + ": " +
                (errors.empty() ? std::string("the file cannot be opened or parsed") : errors);
        return false;
    }

    // Positions are shared by the shapes, so a face of one shape may use a vertex that was listed
    // for another. Indices are therefore checked against the whole count.
    model.positions.assign(attributes.vertices.begin(), attributes.vertices.end());
    const size_t vertexCount = model.positions.size() / 3;
    model.triangles.clear();
    std::vector<uint32_t> corners;
    for (const tinyobj::shape_t& shape : shapes) {
        // Start of the current face within the shape's flat index list. After a triangle and a
        // quad it is 3 and then 7.
        size_t next = 0;
        for (size_t face = 0; face < shape.mesh.num_face_vertices.size(); ++face) {
            // LoadObj is called with triangulation off, so this can be more than 3.
            const size_t cornerCount = shape.mesh.num_face_vertices[face];
            if (next + cornerCount > shape.mesh.indices.size()) {
                error = std::string("the OBJ model ") + path + " has a face with more corners than indices";
                return false;
            }
            corners.clear();
            for (size_t c = 0; c < cornerCount; ++c) {
                const int index = shape.mesh.indices[next + c].vertex_index;
                // On this failure the model keeps the triangles already added, so callers must use
                // it only after true.
                if (index < 0 || size_t(index) >= vertexCount) {
                    error = std::string("the OBJ model ") + path + " has a face in shape \"" + shape.name +
                            "\" that refers to a vertex it does not define";
                    return false;
                }
                corners.push_back(uint32_t(index));
            }
            next += cornerCount;
            appendFan(corners, model.triangles);
        }
    }
    return true;
}
