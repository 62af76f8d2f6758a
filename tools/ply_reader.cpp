// A small reader for Stanford PLY models, ASCII or binary little-endian. It takes the positions of the
// "vertex" element and the index lists of the "face" element and skips every other element and property.
// Binary values are decoded byte by byte; every count is checked against the bytes that remain before it is
// used, so a truncated or hostile file is refused with a message.
#include "tools/model_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Unknown stands both for a type name that was not recognised and for a field that was never set.
enum class ScalarType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64, Unknown };

// Accepts the older C-style names and the sized ones, matched exactly, so "float" and "float32"
// decode alike. Anything else gives Unknown, which readHeader turns into an error.
ScalarType scalarTypeNamed(const std::string& name) {
    if (name == "char" || name == "int8") return ScalarType::Int8;
    if (name == "uchar" || name == "uint8") return ScalarType::UInt8;
    if (name == "short" || name == "int16") return ScalarType::Int16;
    if (name == "ushort" || name == "uint16") return ScalarType::UInt16;
    if (name == "int" || name == "int32") return ScalarType::Int32;
    if (name == "uint" || name == "uint32") return ScalarType::UInt32;
    if (name == "float" || name == "float32") return ScalarType::Float32;
    if (name == "double" || name == "float64") return ScalarType::Float64;
    return ScalarType::Unknown;
}

// Width of one value in a binary body. It is 0 only for Unknown, which readHeader keeps out of the
// element list, so the sums and divisions in readPlyModel never see a zero width.
size_t scalarSize(ScalarType type) {
    switch (type) {
    case ScalarType::Int8:
    case ScalarType::UInt8: return 1;
    case ScalarType::Int16:
    case ScalarType::UInt16: return 2;
    case ScalarType::Int32:
    case ScalarType::UInt32:
    case ScalarType::Float32: return 4;
    case ScalarType::Float64: return 8;
    case ScalarType::Unknown: break;
    }
    return 0;
}

// Unknown counts as an integer here. It does no harm in readHeader, where an unknown count type
// simply stays Unknown and is refused by the check that follows.
bool isInteger(ScalarType type) { return type != ScalarType::Float32 && type != ScalarType::Float64; }

// The body carries no names or offsets, so the order in which properties were declared is the only
// thing that tells which value comes next.
struct Property {
    std::string name;
    bool isList = false;
    ScalarType countType = ScalarType::Unknown;  // lists only
    ScalarType valueType = ScalarType::Unknown;
};

// The count is taken from the header as written. readPlyModel compares it with the size of the
// body before it reserves memory or loops on it.
struct Element {
    std::string name;
    uint64_t count = 0;
    std::vector<Property> properties;
};

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The body of the file, read value by value in either encoding.
class ValueReader {
public:
    // The reader keeps a pointer and copies nothing, so the byte buffer must outlive it and must
    // not be resized meanwhile.
    ValueReader(const unsigned char* data, size_t size, bool binary) : data_(data), size_(size), binary_(binary) {}

    // Cannot wrap, because offset_ never moves past size_ in either encoding.
    size_t remaining() const { return size_ - offset_; }

    // A double holds every 8, 16 and 32-bit integer and every float exactly, so one output type
    // serves all the scalar types without loss.
    bool read(ScalarType type, double& value) { return binary_ ? readBinary(type, value) : readText(type, value); }

private:
    bool readBinary(ScalarType type, double& value) {
        const size_t size = scalarSize(type);
        if (remaining() < size) return false;
        const unsigned char* p = data_ + offset_;
        uint64_t bits = 0;
        // The lowest byte comes first whatever the host's byte order: the bytes 01 02 give 0x0201,
        // which is 513.
        for (size_t i = 0; i < size; ++i) bits |= uint64_t(p[i]) << (8 * i);
        offset_ += size;
        switch (type) {
        // Narrowing to the unsigned type of the same width first makes the top bit a sign bit: the
        // byte 0xFF becomes 255 and then -1. Casting the 64-bit value straight to double would
        // give 255.
        case ScalarType::Int8: value = double(int8_t(uint8_t(bits))); break;
        case ScalarType::UInt8: value = double(uint8_t(bits)); break;
        case ScalarType::Int16: value = double(int16_t(uint16_t(bits))); break;
        case ScalarType::UInt16: value = double(uint16_t(bits)); break;
        case ScalarType::Int32: value = double(int32_t(uint32_t(bits))); break;
        case ScalarType::UInt32: value = double(uint32_t(bits)); break;
        case ScalarType::Float32: {
            const uint32_t word = uint32_t(bits);
            float f;
            // Copies the bit pattern. A cast would convert the integer's numeric value instead.
            std::memcpy(&f, &word, sizeof f);
            value = f;
            break;
        }
        case ScalarType::Float64: std::memcpy(&value, &bits, sizeof value); break;
        case ScalarType::Unknown: return false;
        }
        return true;
    }

    bool readText(ScalarType type, double& value) {
        while (offset_ < size_ && isSpace(data_[offset_])) ++offset_;
        // Line breaks count as ordinary white space, so an instance may be spread over several
        // lines or share one with others.
        const size_t start = offset_;
        while (offset_ < size_ && !isSpace(data_[offset_])) ++offset_;
        // Only white space was left, so the body has ended before the value that was asked for.
        if (offset_ == start) return false;
        // The copy supplies the terminating zero that strtoll and strtod need; the file's buffer
        // has none.
        const std::string token(reinterpret_cast<const char*>(data_ + start), offset_ - start);
        char* end = nullptr;
        // The conversions set errno on a range error but do not clear it on success, so an old
        // value would make a good number fail.
        errno = 0;
        if (isInteger(type)) {
            const long long integer = std::strtoll(token.c_str(), &end, 10);
            value = double(integer);
        } else {
            value = std::strtod(token.c_str(), &end);
        }
        // The whole token has to be used up. For an integer type "12.5" stops at the point and is
        // refused, rather than being read as 12.
        return end && *end == '\0' && errno == 0;
    }

    const unsigned char* data_;
    size_t size_;
    bool binary_;
    size_t offset_ = 0;
};

// The size comes from seeking to the end, so the path must name something seekable. Once the file
// is open, every outcome passes through the fclose below. An empty file succeeds with no bytes and
// is refused later for lacking a header.
bool readWholeFile(const char* path, std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(size_t(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return ok;
}

// Splits the header into lines up to "end_header"; `bodyStart` is the offset just after that line.
bool headerLines(const std::vector<unsigned char>& bytes, std::vector<std::string>& lines, size_t& bodyStart) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        size_t end = offset;
        while (end < bytes.size() && bytes[end] != '\n') ++end;
        std::string line(reinterpret_cast<const char*>(bytes.data() + offset), end - offset);
        // Lets headers with CRLF line ends match the same keywords.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A last line without a newline ends at the buffer's end, which also stops the outer loop.
        // For a newline-ended "end_header" the body starts right after the newline; in a binary
        // file that byte is already data.
        offset = end < bytes.size() ? end + 1 : end;
        if (line == "end_header") {
            bodyStart = offset;
            return true;
        }
        lines.push_back(line);
    }
    return false;
}

// The header after its "ply" line: the body's encoding and the elements with their properties.
bool readHeader(const std::vector<std::string>& lines, const std::string& file, bool& binary,
                std::vector<Element>& elements, std::string& error) {
    bool haveFormat = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        std::string keyword;
        words >> keyword;
        if (keyword.empty() || keyword == "comment" || keyword == "obj_info") continue;
        if (keyword == "format") {
            std::string format;
            words >> format;
            if (format == "ascii") {
                binary = false;
            } else if (format == "binary_little_endian") {
                binary = true;
            } else {
                error = file + " is in the format \"" + format +
                        "\"; only ascii and binary_little_endian are read: save it in one of those";
                return false;
            }
            haveFormat = true;
        } else if (keyword == "element") {
            Element element;
            // Extraction fails on a missing name or a count that is not a number, so a half-filled
            // element is never added.
            if (!(words >> element.name >> element.count)) {
                error = file + " has a malformed header line: " + lines[i];
                return false;
            }
            elements.push_back(element);
        } else if (keyword == "property") {
            Property property;
            std::string type;
            // A property belongs to the element declared last, so one that comes before any
            // element has no owner.
            if (elements.empty() || !(words >> type)) {
                error = file + " has a property outside an element: " + lines[i];
                return false;
            }
            if (type == "list") {
                std::string countType;
                std::string valueType;
                // Words that are missing leave their strings empty. An empty type name maps to
                // Unknown and an empty property name is tested directly, so short lines are caught
                // by the common check below.
                words >> countType >> valueType >> property.name;
                property.isList = true;
                property.countType = scalarTypeNamed(countType);
                property.valueType = scalarTypeNamed(valueType);
                // A list length cannot be fractional, so a floating-point count type is folded
                // into Unknown and refused with the rest.
                if (!isInteger(property.countType)) property.countType = ScalarType::Unknown;
            } else {
                words >> property.name;
                property.valueType = scalarTypeNamed(type);
            }
            if (property.name.empty() || property.valueType == ScalarType::Unknown ||
                (property.isList && property.countType == ScalarType::Unknown)) {
                error = file + " has a property of an unknown type: " + lines[i];
                return false;
            }
            elements.back().properties.push_back(property);
        } else {
            error = file + " has an unknown header line: " + lines[i];
            return false;
        }
    }
    // Without this, a header with no format line would silently be read as ASCII, the caller's
    // initial value.
    if (!haveFormat) {
        error = file + " does not say its format";
        return false;
    }
    return true;
}

// Where an element's wanted values stand: the vertex's x, y and z, the face's index list; -1 for none.
struct ElementLayout {
    bool isVertex = false;
    bool isFace = false;
    int coordinateOf[3] = {-1, -1, -1};
    int indexList = -1;
};

// Resolves the names once per element, so that readInstance only compares property numbers for
// each value. If a name occurs twice, the later property wins. Lists called x, y or z are not
// taken as coordinates.
bool layoutOf(const Element& element, const std::string& file, ElementLayout& layout, std::string& error) {
    layout.isVertex = element.name == "vertex";
    layout.isFace = element.name == "face";
    for (size_t p = 0; p < element.properties.size(); ++p) {
        const Property& property = element.properties[p];
        if (layout.isVertex && !property.isList) {
            if (property.name == "x") layout.coordinateOf[0] = int(p);
            if (property.name == "y") layout.coordinateOf[1] = int(p);
            if (property.name == "z") layout.coordinateOf[2] = int(p);
        }
        if (layout.isFace && property.isList && (property.name == "vertex_indices" || property.name == "vertex_index"))
            layout.indexList = int(p);
    }
    if (layout.isVertex && (layout.coordinateOf[0] < 0 || layout.coordinateOf[1] < 0 || layout.coordinateOf[2] < 0)) {
        error = file + " has a vertex element without x, y and z";
        return false;
    }
    if (layout.isFace && layout.indexList < 0) {
        error = file + " has a face element without a vertex_indices list";
        return false;
    }
    // Tested only after indexList is known to be 0 or more, since it is used as a subscript here.
    if (layout.isFace && !isInteger(element.properties[size_t(layout.indexList)].valueType)) {
        error = file + " stores its face indices as floating-point numbers";
        return false;
    }
    return true;
}

// One instance of an element: a vertex's position is appended to the model's, a face's fan to its
// triangles; every other value is read past. `corners` is scratch space kept between the calls.
bool readInstance(ValueReader& reader, const Element& element, const ElementLayout& layout, const std::string& file,
                  ModelGeometry& model, std::vector<uint32_t>& corners, std::string& error) {
    const std::string truncated = file + " is shorter than its header declares";
    float coordinates[3] = {0.0f, 0.0f, 0.0f};
    // Each property has to be read in turn, wanted or not, because reading is what moves the
    // reader to the next one.
    for (size_t p = 0; p < element.properties.size(); ++p) {
        const Property& property = element.properties[p];
        double value = 0.0;
        if (!property.isList) {
            if (!reader.read(property.valueType, value)) {
                error = truncated;
                return false;
            }
            // Compares by property number, so the file may declare z before x. For other elements
            // coordinateOf stays at -1 and matches nothing.
            for (int axis = 0; axis < 3; ++axis)
                if (layout.coordinateOf[axis] == int(p)) coordinates[axis] = float(value);
            continue;
        }
        double countValue = 0.0;
        // Every list entry takes at least one byte in both encodings, so a length above the
        // remaining bytes cannot be honest. With 10 bytes left, a length of 11 is refused before
        // the loop starts. The test for negatives matters for signed count types and for text,
        // where "-1" parses under any integer type.
        if (!reader.read(property.countType, countValue) || countValue < 0 || countValue > double(reader.remaining())) {
            error = truncated;
            return false;
        }
        const size_t count = size_t(countValue);
        // indexList is -1 outside a face element, so lists there are read past without being
        // stored.
        const bool wanted = int(p) == layout.indexList;
        corners.clear();
        for (size_t c = 0; c < count; ++c) {
            if (!reader.read(property.valueType, value)) {
                error = truncated;
                return false;
            }
            if (wanted) {
                // Must come before the cast, because converting a double outside the range of
                // uint32_t is undefined. Whether the vertex exists is checked later, in
                // readPlyModel.
                if (value < 0 || value > double(UINT32_MAX)) {
                    error = file + " has a face with a negative or too large vertex index";
                    return false;
                }
                corners.push_back(uint32_t(value));
            }
        }
        if (wanted) appendFan(corners, model.triangles);
    }
    // Appended only when all properties have been read, which puts the values in x, y, z order
    // whatever the file's order.
    if (layout.isVertex) model.positions.insert(model.positions.end(), coordinates, coordinates + 3);
    return true;
}

}  // namespace

bool readPlyModel(const char* path, ModelGeometry& model, std::string& error) {
    const std::string file = std::string("the PLY model ") + path;
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, bytes)) {
        error = std::string("cannot read the PLY model ") + path + ": check that the file exists and is readable";
        return false;
    }
    std::vector<std::string> lines;
    size_t bodyStart = 0;
    // The order of the tests matters: lines[0] may be looked at only once the list is known not to
    // be empty.
    if (!headerLines(bytes, lines, bodyStart) || lines.empty() || lines[0] != "ply") {
        error = file + " has no complete PLY header (\"ply\" ... \"end_header\")";
        return false;
    }
    bool binary = false;
    std::vector<Element> elements;
    if (!readHeader(lines, file, binary, elements, error)) return false;

    // The reader sees the body alone, so its remaining() is exactly what the declared counts may
    // draw on.
    ValueReader reader(bytes.data() + bodyStart, bytes.size() - bodyStart, binary);
    model.positions.clear();
    model.triangles.clear();
    bool haveVertices = false;
    bool haveFaces = false;
    std::vector<uint32_t> corners;
    for (const Element& element : elements) {
        // Nothing is stored for such an element, and skipping it keeps leastBytes above zero for
        // the division below. A vertex or face element without properties therefore counts as
        // missing.
        if (element.properties.empty()) continue;
        // Every instance takes at least one byte per value (binary) or two characters (text), so a count the
        // remaining bytes cannot hold is refused before anything is reserved for it.
        size_t leastBytes = 0;
        // A binary list is counted by its length field only, as it may be empty.
        for (const Property& property : element.properties)
            leastBytes += binary ? scalarSize(property.isList ? property.countType : property.valueType) : 2;
        // With 1200 bytes left and vertices of three floats, 1200 / 12 + 1 allows 101. The extra
        // one is for text whose last value has no separator after it: "1 2 3" is 5 characters, not
        // 6, and 5 / 6 alone would refuse that one vertex. A binary count that is one too high
        // gets through here and fails in readInstance.
        if (element.count > reader.remaining() / leastBytes + 1) {
            error = file + " is shorter than its header declares";
            return false;
        }
        // Made afresh for each element, so that no property numbers carry over from the one
        // before.
        ElementLayout layout;
        if (!layoutOf(element, file, layout, error)) return false;
        if (layout.isVertex) {
            haveVertices = true;
            model.positions.reserve(size_t(element.count) * 3);
        }
        if (layout.isFace) haveFaces = true;
        for (uint64_t instance = 0; instance < element.count; ++instance)
            if (!readInstance(reader, element, layout, file, model, corners, error)) return false;
    }

    if (!haveVertices || !haveFaces) {
        error = file + " needs a vertex element and a face element";
        return false;
    }
    // Done after all elements are read, because a file may declare its faces before its vertices
    // and the final count is not known until then.
    const size_t vertexCount = model.positions.size() / 3;
    for (uint32_t index : model.triangles) {
        if (index >= vertexCount) {
            error = file + " has a face that refers to a vertex it does not define";
            return false;
        }
    }
    return true;
}
