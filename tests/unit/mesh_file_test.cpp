// Reading and preparing the mesh from small geometry and strip files made by the tests: index lists, strip
// widening, vertex normals, centring and scaling, and the refusal of every kind of broken file with one
// message for the user and without allocating what absurd counts ask for.
#include "postfx/scene/little_endian.h"
#include "postfx/scene/mesh_file.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/thread_sanitizer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

// The largest single allocation requested while `trackingAllocations` is set: shows that a refused file never
// asks the allocator for the memory its counts declare. ThreadSanitizer's runtime defines operator new and
// delete itself, so there the sanitizer's allocation hook looks instead of replacements.
namespace {
bool trackingAllocations = false;
size_t largestAllocation = 0;
#ifdef VANTRY_THREAD_SANITIZER
// The hook sees the C library's allocations too, stdio's file buffer of one block among them.
constexpr size_t largestAllowedAllocation = 65536;
#else
constexpr size_t largestAllowedAllocation = 4096;
#endif

void noteAllocation(size_t size) {
    if (trackingAllocations && size > largestAllocation) largestAllocation = size;
}
}  // namespace

#ifdef VANTRY_THREAD_SANITIZER
#include <sanitizer/allocator_interface.h>

namespace {
void onMalloc(const volatile void*, size_t size) { noteAllocation(size); }
void onFree(const volatile void*) {}
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
}  // namespace
#else
namespace {
void* allocate(size_t size) {
    noteAllocation(size);
    return std::malloc(size ? size : 1);
}
}  // namespace

// The replacements pair malloc with free; GCC cannot see that new and delete are replaced together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    void* p = allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) {
    void* p = allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif

namespace {

namespace fs = std::filesystem;

typedef std::vector<uint8_t> Bytes;

Bytes geometry(const std::vector<Vector3>& positions, const std::vector<uint32_t>& indices) {
    return encodeGeometryFile(positions.data(), uint32_t(positions.size()), indices.data(),
                              uint32_t(indices.size() / 3));
}

Bytes strip(const std::vector<uint32_t>& indices) {
    Bytes bytes;
    EXPECT_TRUE(encodeStripFile(indices.data(), uint32_t(indices.size()), bytes));
    return bytes;
}

Bytes withoutLast(Bytes bytes, size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes;
}

// A unit square in z = 0 (two triangles, counter-clockwise seen from +z) and an unused fifth vertex.
const std::vector<Vector3> squarePositions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}};
const std::vector<uint32_t> squareTriangles = {0, 1, 2, 0, 2, 3};

class MeshFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.create("mesh_file_test"));
        base = scratch.file("model");
    }

    void TearDown() override { releaseMeshArrays(mesh); }

    // Reads "<basePath>.cnd" and "<basePath>.strip" into `mesh`; a refusal's message is left in `failure`.
    bool read(const std::string& basePath) {
        failure.clear();
        return readMeshFiles(basePath.c_str(), mesh, failure);
    }

    void write(const std::string& extension, const Bytes& bytes) {
        ASSERT_TRUE(writeBytesToFile((base + extension).c_str(), bytes));
    }

    std::vector<uint32_t> stripList() const {
        return std::vector<uint32_t>(mesh.stripIndices, mesh.stripIndices + mesh.stripIndexCount);
    }

    std::vector<uint32_t> triangleList() const {
        return std::vector<uint32_t>(mesh.triangleIndices, mesh.triangleIndices + 3 * size_t(mesh.triangleCount));
    }

    Mesh mesh = {0, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 1, nullptr, nullptr, 0, nullptr};
    std::string failure;
    testing_support::ScratchFolder scratch;
    std::string base;
};

void expectVector(const Vector3& actual, float x, float y, float z, float tolerance = 0.0f) {
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}

TEST(Vector3Test, OperationsFollowTheirDefinitions) {
    const Vector3 a{1, 2, 3};
    const Vector3 b{4, -5, 6};
    EXPECT_EQ(dot(a, b), 12.0f);

    Vector3 out{};
    EXPECT_EQ(&difference(out, a, b), &out);
    expectVector(out, -3, 7, -3);
    EXPECT_EQ(&cross(out, a, b), &out);
    expectVector(out, 2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4);

    Vector3 c = a;
    addTo(c, b);
    expectVector(c, 5, -3, 9);
    scaleBy(c, 2);
    expectVector(c, 10, -6, 18);

    Vector3 v{3, 0, 4};
    normalise(v);
    expectVector(v, 0.6f, 0, 0.8f, 1e-7f);
    Vector3 zero{0, 0, 0};
    normalise(zero);
    expectVector(zero, 0, 0, 0);
}

// What the strip file holds decides the draw list: absent or empty means the triangle list (an empty strip
// would draw nothing), present means the strip, whose 16-bit indices are widened without sign.
struct StripCase {
    const char* name;
    bool writeStrip;
    std::vector<uint32_t> stripIndices;
    uint32_t vertexCount;
    int expectedStripMode;
};

void PrintTo(const StripCase& c, std::ostream* out) { *out << c.name; }

class StripFileTest : public MeshFileTest, public ::testing::WithParamInterface<StripCase> {};

TEST_P(StripFileTest, DecidesTheDrawList) {
    const StripCase& c = GetParam();
    std::vector<Vector3> positions(c.vertexCount, Vector3{0, 0, 0});
    positions[1] = Vector3{1, 0, 0};
    positions[2] = Vector3{0, 1, 0};
    const std::vector<uint32_t> triangles = {0, 1, 2, 2, 1, c.vertexCount - 1};
    write(".cnd", geometry(positions, triangles));
    if (c.writeStrip) write(".strip", strip(c.stripIndices));

    ASSERT_TRUE(read(base));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(mesh.stripMode, c.expectedStripMode);
    EXPECT_EQ(mesh.stripIndexCount, c.stripIndices.size());
    EXPECT_EQ(stripList(), c.stripIndices);
    if (c.stripIndices.empty()) {
        EXPECT_EQ(mesh.stripIndices, nullptr);
    }
    // The triangle list is always built, equal to the records' index words in file order.
    ASSERT_EQ(mesh.triangleCount, 2u);
    EXPECT_EQ(triangleList(), triangles);
    for (uint32_t t = 0; t < mesh.triangleCount; ++t)
        for (int corner = 0; corner < 3; ++corner)
            EXPECT_EQ(mesh.triangles[t].indices[corner], triangles[3 * t + corner]);
}

INSTANTIATE_TEST_SUITE_P(Cases, StripFileTest,
                         ::testing::Values(StripCase{"NoStripFile", false, {}, 4, 0},
                                           StripCase{"EmptyStrip", true, {}, 4, 0},
                                           StripCase{"Strip", true, {0, 1, 2, 3}, 4, 1},
                                           StripCase{"IndexFFFFReadsAs65535", true, {65535, 0, 1}, 65536, 1}),
                         [](const ::testing::TestParamInfo<StripCase>& info) { return std::string(info.param.name); });

TEST_F(MeshFileTest, UnusedVertexAndZeroAreaTriangleLeaveZeroNormals) {
    // Vertices 4 and 5 are used only by a triangle whose corners 3, 4, 5 lie on one line; vertex 6 is unused.
    const std::vector<Vector3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 0},
                                            {3, 3, 0}, {4, 4, 0}, {9, 9, 9}};
    write(".cnd", geometry(positions, {0, 1, 2, 3, 4, 5}));
    ASSERT_TRUE(read(base));

    expectVector(mesh.normals[0], 0, 0, 1);
    expectVector(mesh.normals[3], 0, 0, 0);
    expectVector(mesh.normals[4], 0, 0, 0);
    expectVector(mesh.normals[5], 0, 0, 0);
    expectVector(mesh.normals[6], 0, 0, 0);
    EXPECT_EQ(mesh.triangles[1].normalLength, 0.0f);
    expectVector(mesh.triangles[1].faceNormal, 0, 0, 0);
    // The other triangle's record ends with its unit normal and twice its area.
    expectVector(mesh.triangles[0].faceNormal, 0, 0, 1);
    EXPECT_EQ(mesh.triangles[0].normalLength, 1.0f);
}

TEST_F(MeshFileTest, LargerTrianglePullsTheSharedNormalInProportionToItsArea) {
    // Both triangles share vertex 0: one lies in z = 0 (normal +z), the other in y = 0 (normal +y).
    struct Case {
        float scale;  // the second triangle's legs, against the first's of 1
        Vector3 expected;
    };
    const float r2 = 1.0f / std::sqrt(2.0f);
    const float r5 = 1.0f / std::sqrt(5.0f);
    for (const Case& c : {Case{1.0f, {0, r2, r2}}, Case{std::sqrt(2.0f), {0, 2 * r5, r5}}}) {
        SCOPED_TRACE(c.scale);
        const std::vector<Vector3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, c.scale}, {c.scale, 0, 0}};
        write(".cnd", geometry(positions, {0, 1, 2, 0, 3, 4}));
        ASSERT_TRUE(read(base));
        expectVector(mesh.normals[0], c.expected.x, c.expected.y, c.expected.z, 1e-6f);
        EXPECT_NEAR(mesh.triangles[1].normalLength, c.scale * c.scale, 1e-6f);
    }
}

TEST_F(MeshFileTest, CentresAndScalesTheWorkedExample) {
    // x spans 0 to 4, y 1 to 3, z -1 to 1: offsets (-2, -2, 0), largest extent 4, factor 0.125.
    std::vector<Vector3> positions = {{0, 1, -1}, {4, 3, 1}, {2, 2, 0}, {1, 3, 1}};
    centreAndScale(positions.data(), uint32_t(positions.size()));
    expectVector(positions[0], -0.25f, -0.125f, -0.125f);
    expectVector(positions[1], 0.25f, 0.125f, 0.125f);
    expectVector(positions[2], 0, 0, 0);
    expectVector(positions[3], -0.125f, 0.125f, 0.125f);
}

TEST_F(MeshFileTest, ReadingPreparesInFileUnitsAndThenScales) {
    // Normals come from the file's coordinates; positions end centred with their largest side 0.5.
    write(".cnd", geometry({{0, 1, -1}, {4, 1, -1}, {4, 3, 1}, {0, 3, 1}}, {0, 1, 2, 0, 2, 3}));
    ASSERT_TRUE(read(base));
    expectVector(mesh.positions[0], -0.25f, -0.125f, -0.125f);
    expectVector(mesh.positions[2], 0.25f, 0.125f, 0.125f);
    EXPECT_EQ(mesh.triangles[0].normalLength, 4.0f * std::sqrt(8.0f));
    const float r2 = 1.0f / std::sqrt(2.0f);
    expectVector(mesh.normals[0], 0, -r2, r2, 1e-6f);
}

TEST_F(MeshFileTest, CoincidentPositionsStayFinite) {
    struct Case {
        const char* name;
        std::vector<Vector3> positions;
        std::vector<uint32_t> triangles;
    };
    for (const Case& c : {Case{"three equal", {{3, 3, 3}, {3, 3, 3}, {3, 3, 3}}, {0, 1, 2}},
                          Case{"one vertex", {{-7, 2, 1e30f}}, {0, 0, 0}}}) {
        SCOPED_TRACE(c.name);
        write(".cnd", geometry(c.positions, c.triangles));
        ASSERT_TRUE(read(base));
        for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
            expectVector(mesh.positions[v], 0, 0, 0);
            expectVector(mesh.normals[v], 0, 0, 0);
        }
    }
}

TEST_F(MeshFileTest, ReadingAgainReplacesEverything) {
    write(".cnd", geometry(squarePositions, squareTriangles));
    write(".strip", strip({0, 1, 3, 2}));
    ASSERT_TRUE(read(base));
    EXPECT_EQ(mesh.stripMode, 1);

    const std::string other = scratch.file("other");
    ASSERT_TRUE(writeBytesToFile((other + ".cnd").c_str(), geometry({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2})));
    ASSERT_TRUE(read(other));
    EXPECT_EQ(mesh.vertexCount, 3u);
    EXPECT_EQ(mesh.triangleCount, 1u);
    EXPECT_EQ(mesh.stripMode, 0);
    EXPECT_EQ(mesh.stripIndexCount, 0u);
    EXPECT_EQ(mesh.stripIndices, nullptr);

    // A strip found again switches back to it; a failed read leaves an empty mesh rather than stale arrays.
    ASSERT_TRUE(read(base));
    EXPECT_EQ(mesh.stripMode, 1);
    EXPECT_EQ(stripList(), (std::vector<uint32_t>{0, 1, 3, 2}));
    fs::remove(base + ".cnd");
    EXPECT_FALSE(read(base));
    EXPECT_EQ(mesh.vertexCount, 0u);
    EXPECT_EQ(mesh.triangleCount, 0u);
    EXPECT_EQ(mesh.positions, nullptr);
    EXPECT_EQ(mesh.stripIndices, nullptr);
    EXPECT_EQ(mesh.triangleIndices, nullptr);
}

TEST(MeshBufferTest, ParsesWhatTheWriterEncodes) {
    const Bytes geometryBytes = geometry(squarePositions, squareTriangles);
    Mesh parsed = {};
    std::string failure;
    ASSERT_TRUE(parseGeometry(geometryBytes.data(), geometryBytes.size(), "square.cnd", parsed, failure));
    ASSERT_EQ(parsed.vertexCount, 5u);
    ASSERT_EQ(parsed.triangleCount, 2u);
    expectVector(parsed.positions[4], 5, 5, 5);
    EXPECT_EQ(std::vector<uint32_t>(parsed.triangleIndices, parsed.triangleIndices + 6), squareTriangles);

    const Bytes stripBytes = strip({4, 0, 65535});
    // Index 65535 is not below 5: the buffer is refused and the mesh keeps no strip.
    EXPECT_FALSE(parseStrip(stripBytes.data(), stripBytes.size(), "square.strip", parsed, failure));
    EXPECT_EQ(parsed.stripIndices, nullptr);
    releaseMeshArrays(parsed);

    Bytes tooWide;
    const uint32_t wide[] = {65536};
    EXPECT_FALSE(encodeStripFile(wide, 1, tooWide));
}

// Broken files: each is refused with one message that names the file and says what to do, the mesh is left
// empty, and nothing near the size the counts declare is allocated.
struct RefusalCase {
    const char* name;
    bool writeGeometry;
    Bytes geometryBytes;
    bool writeStrip;
    Bytes stripBytes;
    std::string expectedText;  // "@" stands for the base path
};

Bytes rawGeometryHeader(uint32_t vertexCount, uint32_t triangleCount) {
    Bytes bytes;
    appendU32(bytes, vertexCount);
    appendU32(bytes, triangleCount);
    return bytes;
}

Bytes geometryWithCoordinate(float value) {
    Bytes bytes = rawGeometryHeader(3, 1);
    for (float c : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, value, 0.0f}) appendF32(bytes, c);
    for (uint32_t i : {0u, 1u, 2u}) appendU32(bytes, i);
    return bytes;
}

Bytes rawStrip(uint32_t count, const std::vector<uint16_t>& values) {
    Bytes bytes;
    appendU32(bytes, count);
    for (uint16_t v : values) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    return bytes;
}

const Bytes square = geometry(squarePositions, squareTriangles);
const std::string regenerate = " Bitte die Datei mit mesh_converter neu erzeugen.";
const std::string regenerateStrip =
    " Bitte die Datei mit mesh_converter neu erzeugen oder löschen (ohne sie wird das Mesh aus Dreiecken "
    "gezeichnet).";

const RefusalCase refusalCases[] = {
    {"MissingGeometry",
     false,
     {},
     false,
     {},
     "Mesh-Datei @.cnd konnte nicht geöffnet werden ! Bitte das Programm in dem Ordner starten, der den Ordner "
     "data enthält."},
    {"GeometryWithoutCounts",
     true,
     {1, 0, 0, 0, 2},
     false,
     {},
     "Mesh-Datei @.cnd ist unvollständig: sie hat nur 5 Bytes, schon die beiden Anzahlen brauchen 8 !" + regenerate},
    {"ShortPositions",
     true,
     withoutLast(square, 12 * 2 + 4 * 5),
     false,
     {},
     "Mesh-Datei @.cnd ist unvollständig: 5 Eckpunkte und 2 Dreiecke brauchen 92 Bytes, die Datei hat nur 48 !" +
         regenerate},
    {"ShortTriangles",
     true,
     withoutLast(square, 1),
     false,
     {},
     "Mesh-Datei @.cnd ist unvollständig: 5 Eckpunkte und 2 Dreiecke brauchen 92 Bytes, die Datei hat nur 91 !" +
         regenerate},
    {"AbsurdCounts",
     true,
     rawGeometryHeader(0xFFFFFFFFu, 0xFFFFFFFFu),
     false,
     {},
     "Mesh-Datei @.cnd ist unvollständig: 4294967295 Eckpunkte und 4294967295 Dreiecke brauchen 103079215088 "
     "Bytes, die Datei hat nur 8 !" +
         regenerate},
    {"NoVertices", true, rawGeometryHeader(0, 0), true, rawStrip(0, {}),
     "Mesh-Datei @.cnd ist leer: 0 Eckpunkte und 0 Dreiecke ergeben kein Mesh !" + regenerate},
    {"NoTriangles",
     true,
     geometry(squarePositions, {}),
     false,
     {},
     "Mesh-Datei @.cnd ist leer: 5 Eckpunkte und 0 Dreiecke ergeben kein Mesh !" + regenerate},
    {"TriangleIndexNotBelowV",
     true,
     geometry(squarePositions, {0, 1, 2, 0, 2, 5}),
     false,
     {},
     "Mesh-Datei @.cnd ist beschädigt: Dreieck 1 verweist auf Eckpunkt 5, es gibt aber nur 5 Eckpunkte !" + regenerate},
    {"NotANumber",
     true,
     geometryWithCoordinate(std::nanf("")),
     false,
     {},
     "Mesh-Datei @.cnd ist beschädigt: Eckpunkt 2 hat keine gültigen Koordinaten (nicht endlich oder größer als "
     "1e37) !" +
         regenerate},
    {"BeyondTheBoundingBoxStart",
     true,
     geometryWithCoordinate(-2e37f),
     false,
     {},
     "Mesh-Datei @.cnd ist beschädigt: Eckpunkt 2 hat keine gültigen Koordinaten (nicht endlich oder größer als "
     "1e37) !" +
         regenerate},
    {"NormalOverflows",
     true,
     geometry({{0, 0, 0}, {1e37f, 0, 0}, {0, 1e37f, 0}}, {0, 1, 2}),
     false,
     {},
     "Mesh-Datei @.cnd ist unbrauchbar: die Koordinaten sind so groß, dass die Normale von Eckpunkt 0 nicht "
     "berechnet werden kann ! Bitte das Modell kleiner skalieren und mit mesh_converter neu umwandeln."},
    // The sum (0, 0, 9e20) is finite, its squared length is not: normalising would give a zero normal.
    {"NormalSquaredLengthOverflows",
     true,
     geometry({{0, 0, 0}, {3e10f, 0, 0}, {0, 3e10f, 0}}, {0, 1, 2}),
     false,
     {},
     "Mesh-Datei @.cnd ist unbrauchbar: die Koordinaten sind so groß, dass die Normale von Eckpunkt 0 nicht "
     "berechnet werden kann ! Bitte das Modell kleiner skalieren und mit mesh_converter neu umwandeln."},
    {"StripWithoutCount",
     true,
     square,
     true,
     {3, 0},
     "Strip-Datei @.strip ist unvollständig: sie hat nur 2 Bytes, schon die Anzahl braucht 4 !" + regenerateStrip},
    {"ShortStrip", true, square, true, rawStrip(4, {0, 1, 2}),
     "Strip-Datei @.strip ist unvollständig: 4 Indizes brauchen 12 Bytes, die Datei hat nur 10 !" + regenerateStrip},
    {"AbsurdStripCount", true, square, true, rawStrip(0xFFFFFFFFu, {0, 1, 2}),
     "Strip-Datei @.strip ist unvollständig: 4294967295 Indizes brauchen 8589934594 Bytes, die Datei hat nur 10 !" +
         regenerateStrip},
    {"StripIndexNotBelowV", true, square, true, rawStrip(3, {0, 1, 0xFFFF}),
     "Strip-Datei @.strip ist beschädigt: Index 2 verweist auf Eckpunkt 65535, es gibt aber nur 5 Eckpunkte !" +
         regenerateStrip},
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RefusalTest : public MeshFileTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, SaysWhatIsWrongAndLeavesTheMeshEmpty) {
    const RefusalCase& c = GetParam();
    if (c.writeGeometry) write(".cnd", c.geometryBytes);
    if (c.writeStrip) write(".strip", c.stripBytes);

    largestAllocation = 0;
    trackingAllocations = true;
    const bool accepted = read(base);
    trackingAllocations = false;

    EXPECT_FALSE(accepted);
    EXPECT_LT(largestAllocation, largestAllowedAllocation);
    std::string expected = c.expectedText;
    expected.replace(expected.find('@'), 1, base);
    EXPECT_EQ(failure, expected);
    EXPECT_EQ(mesh.vertexCount, 0u);
    EXPECT_EQ(mesh.triangleCount, 0u);
    EXPECT_EQ(mesh.stripIndexCount, 0u);
    EXPECT_EQ(mesh.positions, nullptr);
    EXPECT_EQ(mesh.normals, nullptr);
    EXPECT_EQ(mesh.triangles, nullptr);
    EXPECT_EQ(mesh.stripIndices, nullptr);
    EXPECT_EQ(mesh.triangleIndices, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest, ::testing::ValuesIn(refusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.name);
                         });

// The parsers read nothing past `size`, whoever calls them: each buffer is a complete, valid file handed over
// with its last bytes cut off, so a parser that read on past the cut would find good data there and accept.
struct ShortBufferCase {
    const char* name;
    bool strip;  // parseStrip for the square's five vertices, else parseGeometry
    Bytes bytes;
    size_t cut;
    std::string expectedText;
};

void PrintTo(const ShortBufferCase& c, std::ostream* out) { *out << c.name; }

class ShortBufferTest : public ::testing::TestWithParam<ShortBufferCase> {};

TEST_P(ShortBufferTest, IsRefusedWithoutReadingPastItsEnd) {
    const ShortBufferCase& c = GetParam();
    Mesh parsed = {};
    parsed.vertexCount = 5;
    std::string failure;
    const size_t size = c.bytes.size() - c.cut;
    const bool accepted = c.strip ? parseStrip(c.bytes.data(), size, "square.strip", parsed, failure)
                                  : parseGeometry(c.bytes.data(), size, "square.cnd", parsed, failure);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(failure, c.expectedText);
    EXPECT_EQ(parsed.stripIndices, nullptr);
    EXPECT_EQ(parsed.positions, nullptr);
    EXPECT_EQ(parsed.triangleIndices, nullptr);
    releaseMeshArrays(parsed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortBufferTest,
    ::testing::Values(
        ShortBufferCase{"StripShortOfItsLastIndex", true, rawStrip(4, {0, 1, 2, 3}), 2,
                        "Strip-Datei square.strip ist unvollständig: 4 Indizes brauchen 12 Bytes, die Datei hat nur "
                        "10 !" +
                            regenerateStrip},
        ShortBufferCase{"StripShortByOneByte", true, rawStrip(4, {0, 1, 2, 3}), 1,
                        "Strip-Datei square.strip ist unvollständig: 4 Indizes brauchen 12 Bytes, die Datei hat nur "
                        "11 !" +
                            regenerateStrip},
        ShortBufferCase{"StripShortOfItsCount", true, rawStrip(4, {0, 1, 2, 3}), 9,
                        "Strip-Datei square.strip ist unvollständig: sie hat nur 3 Bytes, schon die Anzahl braucht "
                        "4 !" +
                            regenerateStrip},
        ShortBufferCase{"GeometryShortOfItsLastTriangle", false, square, 12,
                        "Mesh-Datei square.cnd ist unvollständig: 5 Eckpunkte und 2 Dreiecke brauchen 92 Bytes, die "
                        "Datei hat nur 80 !" +
                            regenerate},
        ShortBufferCase{"GeometryShortOfItsCounts", false, square, 85,
                        "Mesh-Datei square.cnd ist unvollständig: sie hat nur 7 Bytes, schon die beiden Anzahlen "
                        "brauchen 8 !" +
                            regenerate}),
    [](const ::testing::TestParamInfo<ShortBufferCase>& info) { return std::string(info.param.name); });

TEST_F(MeshFileTest, GeometryPathThatCannotBeReadIsRefused) {
    // A folder opens for reading on this platform but yields no bytes.
    fs::create_directory(base + ".cnd");
    EXPECT_FALSE(read(base));
    EXPECT_TRUE(failure == "Mesh-Datei " + base + ".cnd konnte nicht gelesen werden !" + regenerate ||
                failure.find("konnte nicht geöffnet werden") != std::string::npos)
        << failure;
}

}  // namespace

namespace {

#ifndef _WIN32  // named pipes in the file system are a POSIX thing
TEST_F(MeshFileTest, NamedPipesAreRefusedWithoutWaitingForAWriter) {
    // Opening a pipe for reading would block until something writes to it; the start-up must not hang.
    ASSERT_EQ(mkfifo((base + ".cnd").c_str(), 0600), 0);
    EXPECT_FALSE(read(base));
    EXPECT_EQ(failure, "Mesh-Datei " + base + ".cnd konnte nicht gelesen werden !" + regenerate);
}
#endif

}  // namespace
