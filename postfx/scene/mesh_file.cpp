// Reading the mesh's geometry and strip files and preparing the mesh: vertex normals, centring and scaling,
// index lists. No OpenGL and no message boxes here: a refusal is described in `failure`. Every index and count is
// checked before it is used, so the rest of the program can rely on the counts matching the arrays and on every index
// being below the vertex count.
#include "postfx/scene/mesh_file.h"

#include "postfx/scene/little_endian.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

namespace {

// Coordinates beyond this cannot be boxed: the bounding box starts at +-1e37.
const float coordinateLimit = 1e37f;

// Passed as a %s argument rather than pasted into the format string, so a percent sign in the text
// would be printed as it stands.
const char* const regenerateAdvice = "Bitte die Datei mit mesh_converter neu erzeugen.";
// Offers deletion as a second way out because readMeshFiles accepts a missing strip file and then
// selects triangleIndices. The geometry file has no such fallback, hence the two texts.
const char* const stripAdvice =
    "Bitte die Datei mit mesh_converter neu erzeugen oder löschen (ohne sie wird das Mesh aus Dreiecken "
    "gezeichnet).";

// Formats in two passes: the first vsnprintf writes nothing and returns the length, the second
// fills a string of exactly that size. A formatting error (negative length) gives an empty string.
// The arguments must match the format in type, which is why callers cast to unsigned long for %lu
// and to unsigned long long for %llu.
std::string formatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The first pass uses up `arguments`, so the second needs its own copy, taken before that
    // pass.
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    // The extra byte is for vsnprintf's terminating zero, which lands on the zero the string
    // already keeps behind its last character. With size() alone the last character would be cut
    // off.
    if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string outOfMemoryText(const char* fileName) {
    return formatText("Für das Mesh aus %s ist nicht genug Speicher frei ! Bitte andere Programme beenden und "
                      "das Programm neu starten.",
                      fileName);
}

// Without `haveCounts` the two counts are ignored, as the file ended within its first 8 bytes.
// Otherwise the needed size is computed again for the text: 3 vertices and 1 triangle need 8 + 36
// + 12 = 56 bytes.
std::string geometryShortText(const char* fileName, uint64_t fileSize, bool haveCounts, uint32_t vertexCount,
                              uint32_t triangleCount) {
    if (!haveCounts)
        return formatText("Mesh-Datei %s ist unvollständig: sie hat nur %llu Bytes, schon die beiden Anzahlen "
                          "brauchen 8 ! %s",
                          fileName, static_cast<unsigned long long>(fileSize), regenerateAdvice);
    return formatText("Mesh-Datei %s ist unvollständig: %lu Eckpunkte und %lu Dreiecke brauchen %llu Bytes, die "
                      "Datei hat nur %llu ! %s",
                      fileName, static_cast<unsigned long>(vertexCount), static_cast<unsigned long>(triangleCount),
                      static_cast<unsigned long long>(geometryFileSize(vertexCount, triangleCount)),
                      static_cast<unsigned long long>(fileSize), regenerateAdvice);
}

// Same two cases as for the geometry file, with a header of 4 bytes: 5 indices need 4 + 10 = 14
// bytes.
std::string stripShortText(const char* fileName, uint64_t fileSize, bool haveCount, uint32_t indexCount) {
    if (!haveCount)
        return formatText("Strip-Datei %s ist unvollständig: sie hat nur %llu Bytes, schon die Anzahl braucht 4 ! "
                          "%s",
                          fileName, static_cast<unsigned long long>(fileSize), stripAdvice);
    return formatText("Strip-Datei %s ist unvollständig: %lu Indizes brauchen %llu Bytes, die Datei hat nur "
                      "%llu ! %s",
                      fileName, static_cast<unsigned long>(indexCount),
                      static_cast<unsigned long long>(stripFileSize(indexCount)),
                      static_cast<unsigned long long>(fileSize), stripAdvice);
}

// isfinite turns away NaN and the infinities; the limit itself is accepted. This keeps the sums
// and differences in centreAndScale within 2e37, well below the largest float of about 3.4e38.
bool coordinateUsable(float value) { return std::isfinite(value) && std::fabs(value) <= coordinateLimit; }

// How readFileBytes ended. NotOpened is a failure for the geometry file but a normal case for the
// strip file. Short covers a file too small for its header as well as one smaller than its counts
// require.
enum class FileRead { Complete, NotOpened, Unreadable, Short, OutOfMemory };

// The bytes of a complete file, and what is known of a file that is not.
struct FileBytes {
    // Owned by this struct and freed by the destructor, also when reading stops half-way. A copy
    // would free it a second time, so the struct is passed by reference.
    uint8_t* data = nullptr;
    // The bytes the format needs, which can be fewer than `fileSize`: anything after the declared
    // data is left unread.
    size_t size = 0;
    // The real length on disk, quoted in the message about a short file.
    uint64_t fileSize = 0;
    // True once the header has been read, so that a message may quote its counts.
    bool haveHeader = false;
    // Holds the larger of the two headers (8 bytes for geometry, 4 for a strip). Zero-filled, so
    // decoding counts from it is defined even when nothing was read.
    uint8_t header[8] = {};
    ~FileBytes() { delete[] data; }
};

// Opens `path`, checks that it holds at least `headerSize` bytes and then as many as `sizeFromHeader` says a
// complete file needs, and reads exactly that many into `bytes`. The counts are checked against the real file
// size before anything is allocated, so absurd counts never reach the allocator; and as the file size fits a
// long, what is allocated fits size_t.
FileRead readFileBytes(const std::string& path, size_t headerSize, uint64_t (*sizeFromHeader)(const uint8_t*),
                       FileBytes& bytes) {
    // Only a regular file is opened: opening a named pipe or a device would wait for a writer for ever.
    std::error_code error;
    // This overload reports errors through `error` instead of throwing. A status that cannot be
    // determined makes exists() false, so that case counts as NotOpened too.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return FileRead::NotOpened;
    if (!std::filesystem::is_regular_file(status)) return FileRead::Unreadable;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return FileRead::NotOpened;

    FileRead result = FileRead::Complete;
    uint8_t* const header = bytes.header;
    // Stays negative when seeking fails, and ftell also reports an error as -1, so one test below
    // covers both.
    long end = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
    if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        result = FileRead::Unreadable;
    } else if (static_cast<uint64_t>(end) < headerSize) {
        bytes.fileSize = static_cast<uint64_t>(end);
        result = FileRead::Short;
    } else if (std::fread(header, 1, headerSize, file) != headerSize) {
        result = FileRead::Unreadable;
    } else {
        bytes.fileSize = static_cast<uint64_t>(end);
        bytes.haveHeader = true;
        // Both size functions start from their header size, so the subtraction of `headerSize`
        // further down cannot wrap. They add in 64 bits: even the two largest geometry counts give
        // about 1.03e11 without overflow.
        const uint64_t needed = sizeFromHeader(header);
        if (needed > bytes.fileSize) {
            result = FileRead::Short;
        } else {
            bytes.size = static_cast<size_t>(needed);
            bytes.data = new (std::nothrow) uint8_t[bytes.size];
            if (!bytes.data) {
                result = FileRead::OutOfMemory;
            } else {
                // The header has already been taken from the file, so it is copied to the front
                // and only the rest is read. The parsers then find the format's layout from byte
                // 0.
                std::memcpy(bytes.data, header, headerSize);
                const size_t rest = bytes.size - headerSize;
                if (std::fread(bytes.data + headerSize, 1, rest, file) != rest) result = FileRead::Unreadable;
            }
        }
    }
    // Every path after a successful fopen ends here, which is why the branches set `result`
    // instead of returning.
    std::fclose(file);
    return result;
}

uint64_t geometrySizeFromHeader(const uint8_t* header) {
    return geometryFileSize(readU32(header), readU32(header + 4));
}

uint64_t stripSizeFromHeader(const uint8_t* header) { return stripFileSize(readU32(header)); }

}  // namespace

// Can be called repeatedly, or with only some arrays allocated: delete[] accepts null and each
// pointer is cleared afterwards.
void releaseMeshArrays(Mesh& m) {
    delete[] m.positions;
    delete[] m.normals;
    delete[] m.triangles;
    delete[] m.stripIndices;
    delete[] m.triangleIndices;
    m.vertexCount = 0;
    m.triangleCount = 0;
    m.positions = nullptr;
    m.normals = nullptr;
    m.triangles = nullptr;
    m.stripIndexCount = 0;
    m.stripIndices = nullptr;
    m.triangleIndices = nullptr;
    // The strip is the default; readMeshFiles changes this to 0 when the strip file cannot be
    // opened or holds no index.
    m.stripMode = 1;
    // The draw pointers own nothing. Without a vertex block they point at the arrays just freed,
    // so they must not outlive them.
    m.drawPositions = nullptr;
    m.drawNormals = nullptr;
}

// Walks the buffer once with a single pointer: counts, positions, then indices. Arrays still held
// by `into` would be overwritten and leaked, which is why they must be released first. On a
// refusal, whatever was allocated here is freed again.
bool parseGeometry(const uint8_t* bytes, size_t size, const char* fileName, Mesh& into, std::string& failure) {
    if (size < 8) {
        failure = geometryShortText(fileName, size, false, 0, 0);
        return false;
    }
    const uint32_t vertexCount = readU32(bytes);
    const uint32_t triangleCount = readU32(bytes + 4);
    // Repeats the size check of readFileBytes because this function also takes buffers that did
    // not come from a file.
    if (geometryFileSize(vertexCount, triangleCount) > size) {
        failure = geometryShortText(fileName, size, true, vertexCount, triangleCount);
        return false;
    }
    // Without a triangle nothing would be drawn, and the strip file would be blamed for it.
    if (triangleCount == 0) {
        failure = formatText("Mesh-Datei %s ist leer: %lu Eckpunkte und 0 Dreiecke ergeben kein Mesh ! %s", fileName,
                             static_cast<unsigned long>(vertexCount), regenerateAdvice);
        return false;
    }

    // The counts fit the buffer, so each array is no larger than the file.
    Vector3* positions = new (std::nothrow) Vector3[vertexCount];
    Vector3* normals = new (std::nothrow) Vector3[vertexCount];
    MeshTriangle* triangles = new (std::nothrow) MeshTriangle[triangleCount];
    uint32_t* triangleIndices = new (std::nothrow) uint32_t[3 * size_t(triangleCount)];
    // Stored before the null check so that releaseMeshArrays can free whichever allocations
    // succeeded.
    into.positions = positions;
    into.normals = normals;
    into.triangles = triangles;
    into.triangleIndices = triangleIndices;
    if (!positions || !normals || !triangles || !triangleIndices) {
        releaseMeshArrays(into);
        failure = outOfMemoryText(fileName);
        return false;
    }
    into.vertexCount = vertexCount;
    into.triangleCount = triangleCount;

    // Vertex v starts at byte 8 + 12 * v. After the vertex loop `p` stands on the first triangle,
    // at byte 44 for 3 vertices, so the two loops must keep this order.
    const uint8_t* p = bytes + 8;
    for (uint32_t v = 0; v < vertexCount; ++v, p += 12) {
        positions[v] = Vector3{readF32(p), readF32(p + 4), readF32(p + 8)};
        if (!coordinateUsable(positions[v].x) || !coordinateUsable(positions[v].y) ||
            !coordinateUsable(positions[v].z)) {
            releaseMeshArrays(into);
            failure = formatText("Mesh-Datei %s ist beschädigt: Eckpunkt %lu hat keine gültigen Koordinaten "
                                 "(nicht endlich oder größer als 1e37) ! %s",
                                 fileName, static_cast<unsigned long>(v), regenerateAdvice);
            return false;
        }
    }
    for (uint32_t t = 0; t < triangleCount; ++t) {
        MeshTriangle& triangle = triangles[t];
        for (int corner = 0; corner < 3; ++corner, p += 4) {
            const uint32_t index = readU32(p);
            // computeNormals uses these indices without a further check. With 0 vertices the very
            // first index is refused, so a mesh that passes has at least one vertex.
            if (index >= vertexCount) {
                releaseMeshArrays(into);
                // Uses the local count, since the release has just reset into.vertexCount to 0.
                failure = formatText("Mesh-Datei %s ist beschädigt: Dreieck %lu verweist auf Eckpunkt %lu, es "
                                     "gibt aber nur %lu Eckpunkte ! %s",
                                     fileName, static_cast<unsigned long>(t), static_cast<unsigned long>(index),
                                     static_cast<unsigned long>(vertexCount), regenerateAdvice);
                return false;
            }
            triangle.indices[corner] = index;
            // A flat copy for glDrawElements, which cannot skip the normals stored between the
            // index triples: corner 2 of triangle 1 goes to entry 5.
            triangleIndices[3 * size_t(t) + corner] = index;
        }
        triangle.faceNormal = Vector3{0.0f, 0.0f, 0.0f};
        triangle.normalLength = 0.0f;
    }
    return true;
}

// Must run after parseGeometry, whose vertexCount bounds the indices. `into` changes only once the
// last index has passed, so a refusal leaves its previous strip in place.
bool parseStrip(const uint8_t* bytes, size_t size, const char* fileName, Mesh& into, std::string& failure) {
    if (size < 4) {
        failure = stripShortText(fileName, size, false, 0);
        return false;
    }
    const uint32_t indexCount = readU32(bytes);
    if (stripFileSize(indexCount) > size) {
        failure = stripShortText(fileName, size, true, indexCount);
        return false;
    }
    // A count of 0 still gives a non-null array, so an empty strip is not mistaken for a lack of
    // memory.
    uint32_t* indices = new (std::nothrow) uint32_t[indexCount];
    if (!indices) {
        failure = outOfMemoryText(fileName);
        return false;
    }
    const uint8_t* p = bytes + 4;
    for (uint32_t i = 0; i < indexCount; ++i, p += 2) {
        indices[i] = readU16(p);
        if (indices[i] >= into.vertexCount) {
            // Built before the array is deleted because it still reads indices[i].
            failure = formatText("Strip-Datei %s ist beschädigt: Index %lu verweist auf Eckpunkt %lu, es gibt "
                                 "aber nur %lu Eckpunkte ! %s",
                                 fileName, static_cast<unsigned long>(i), static_cast<unsigned long>(indices[i]),
                                 static_cast<unsigned long>(into.vertexCount), stripAdvice);
            delete[] indices;
            return false;
        }
    }
    delete[] into.stripIndices;
    into.stripIndices = indices;
    into.stripIndexCount = indexCount;
    return true;
}

// Three passes: face normals, sums per vertex, normalisation. On a refusal the normals are only
// partly normalised, so the caller has to discard the mesh.
bool computeNormals(Mesh& m, const char* fileName, std::string& failure) {
    for (uint32_t t = 0; t < m.triangleCount; ++t) {
        MeshTriangle& triangle = m.triangles[t];
        const Vector3& p0 = m.positions[triangle.indices[0]];
        const Vector3& p1 = m.positions[triangle.indices[1]];
        const Vector3& p2 = m.positions[triangle.indices[2]];
        Vector3 e1;
        Vector3 e2;
        difference(e1, p1, p0);
        difference(e2, p2, p0);
        // Corners (0,0,0), (2,0,0) and (0,2,0) give a normal of length 4, twice the area of 2. If
        // two of the three indices are equal, the result is zero and adds nothing to the vertices.
        cross(triangle.faceNormal, e1, e2);
        triangle.normalLength = std::sqrt(dot(triangle.faceNormal, triangle.faceNormal));
    }

    for (uint32_t v = 0; v < m.vertexCount; ++v) m.normals[v] = Vector3{0.0f, 0.0f, 0.0f};

    // The unnormalised face normal is twice the triangle's area long, so summing it weights by area.
    for (uint32_t t = 0; t < m.triangleCount; ++t) {
        MeshTriangle& triangle = m.triangles[t];
        // Added before the face normal is scaled to unit length; afterwards every triangle would
        // count the same, whatever its area.
        addTo(m.normals[triangle.indices[0]], triangle.faceNormal);
        addTo(m.normals[triangle.indices[1]], triangle.faceNormal);
        addTo(m.normals[triangle.indices[2]], triangle.faceNormal);
        // Without this test a zero-area triangle would divide by zero and its normal would become
        // NaN.
        if (triangle.normalLength > 0.0f)
            scaleBy(triangle.faceNormal, 1.0f / triangle.normalLength);
        else
            triangle.faceNormal = Vector3{0.0f, 0.0f, 0.0f};
    }

    for (uint32_t v = 0; v < m.vertexCount; ++v) {
        // normalise divides by the square root of the squared length. Where the sum overflows, or only its
        // square does (triangle sides of some 4e9), the normal would come out not finite or silently zero.
        const float squaredLength = dot(m.normals[v], m.normals[v]);
        normalise(m.normals[v]);
        // Tests the value from before normalising and catches NaN as well as infinity. A sum of
        // length 2e19 has a squared length of 4e38, above the float range. A vertex used by no
        // triangle has the sum 0, which is finite and accepted.
        if (!std::isfinite(squaredLength)) {
            failure = formatText("Mesh-Datei %s ist unbrauchbar: die Koordinaten sind so groß, dass die Normale "
                                 "von Eckpunkt %lu nicht berechnet werden kann ! Bitte das Modell kleiner "
                                 "skalieren und mit mesh_converter neu umwandeln.",
                                 fileName, static_cast<unsigned long>(v));
            return false;
        }
    }
    return true;
}

void centreAndScale(Vector3* positions, uint32_t count) {
    // The box starts inside out, so the first vertex sets both ends on every axis.
    Vector3 minimum{1e37f, 1e37f, 1e37f};
    Vector3 maximum{-1e37f, -1e37f, -1e37f};
    for (uint32_t v = 0; v < count; ++v) {
        const Vector3& p = positions[v];
        if (p.x <= minimum.x) minimum.x = p.x;
        if (p.y <= minimum.y) minimum.y = p.y;
        if (p.z <= minimum.z) minimum.z = p.z;
        if (p.x >= maximum.x) maximum.x = p.x;
        if (p.y >= maximum.y) maximum.y = p.y;
        if (p.z >= maximum.z) maximum.z = p.z;
    }

    // The negated middle of the box: x from 1 to 3 gives -2.
    const Vector3 offset{(maximum.x + minimum.x) * -0.5f, (maximum.y + minimum.y) * -0.5f,
                         (maximum.z + minimum.z) * -0.5f};

    // One factor, taken from the longest side, serves all three axes and so keeps the proportions.
    float largestExtent = std::fabs(minimum.x - maximum.x);
    const float extentY = std::fabs(minimum.y - maximum.y);
    const float extentZ = std::fabs(minimum.z - maximum.z);
    if (extentY > largestExtent) largestExtent = extentY;
    if (extentZ > largestExtent) largestExtent = extentZ;

    // All positions in one point (or so close that 0.5 / E overflows): centre them only.
    float factor = 0.5f / largestExtent;
    if (!std::isfinite(factor)) factor = 1.0f;

    for (uint32_t v = 0; v < count; ++v) {
        // Moved before scaling because `offset` is in unscaled units. If x from 1 to 3 is the
        // longest side, the factor is 0.5 / 2 = 0.25 and x ends up between -0.25 and 0.25.
        addTo(positions[v], offset);
        scaleBy(positions[v], factor);
    }
}

bool readMeshFiles(const char* basePath, Mesh& into, std::string& failure) {
    releaseMeshArrays(into);

    const std::string geometryName = std::string(basePath) + ".cnd";
    const char* const geometryFile = geometryName.c_str();
    {
        // Declared in a block of its own so that the geometry file's bytes are freed before the
        // strip file is read.
        FileBytes bytes;
        switch (readFileBytes(geometryName, 8, geometrySizeFromHeader, bytes)) {
        case FileRead::Complete: break;
        case FileRead::NotOpened:
            failure = formatText("Mesh-Datei %s konnte nicht geöffnet werden ! Bitte das Programm in dem Ordner "
                                 "starten, der den Ordner data enthält.",
                                 geometryFile);
            return false;
        case FileRead::Unreadable:
            failure = formatText("Mesh-Datei %s konnte nicht gelesen werden ! %s", geometryFile, regenerateAdvice);
            return false;
        case FileRead::Short:
            failure = geometryShortText(geometryFile, bytes.fileSize, bytes.haveHeader, readU32(bytes.header),
                                        readU32(bytes.header + 4));
            return false;
        case FileRead::OutOfMemory: failure = outOfMemoryText(geometryFile); return false;
        }
        if (!parseGeometry(bytes.data, bytes.size, geometryFile, into, failure)) return false;
    }

    // The normals can be computed before the positions change: a move and a uniform positive scale
    // do not turn them.
    if (!computeNormals(into, geometryFile, failure)) {
        releaseMeshArrays(into);
        return false;
    }
    centreAndScale(into.positions, into.vertexCount);

    const std::string stripName = std::string(basePath) + ".strip";
    FileBytes bytes;
    switch (readFileBytes(stripName, 4, stripSizeFromHeader, bytes)) {
    case FileRead::Complete:
        // Unlike an absent strip file, a damaged one refuses the whole mesh: the break leads to
        // the shared release at the end.
        if (!parseStrip(bytes.data, bytes.size, stripName.c_str(), into, failure)) break;
        // An empty strip would draw nothing at all: the triangle list is drawn instead, as without the file.
        if (into.stripIndexCount == 0) {
            delete[] into.stripIndices;
            into.stripIndices = nullptr;
            into.stripMode = 0;
        }
        return true;
    case FileRead::NotOpened: into.stripMode = 0; return true;
    case FileRead::Unreadable:
        failure = formatText("Strip-Datei %s konnte nicht gelesen werden ! %s", stripName.c_str(), stripAdvice);
        break;
    case FileRead::Short:
        failure = stripShortText(stripName.c_str(), bytes.fileSize, bytes.haveHeader, readU32(bytes.header));
        break;
    case FileRead::OutOfMemory: failure = outOfMemoryText(stripName.c_str()); break;
    }
    // Reached only by strip failures. The geometry, complete by now, is dropped as well, so no
    // half-prepared mesh remains.
    releaseMeshArrays(into);
    return false;
}
