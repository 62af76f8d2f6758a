// A recording stand-in for the WebGL 2 calls of the web platform's OpenGL layer (platform/web/webgl.h), so
// the layer runs natively in a unit test: each call is logged by name, object names are handed out and the
// live ones counted, buffer contents are kept, and each draw's positions are read back from the buffers the
// way WebGL would read them. Shaders always compile and programs always link.
#pragma once

#include <GL/gl.h>

#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace recording_webgl {

struct Draw {
    GLenum mode = 0;
    GLsizei count = 0;
    bool indexed = false;
    std::vector<std::array<float, 4>> positions;  // of each vertex drawn, in order
    std::array<GLuint, 4> textures{};             // bound on the first four units
    std::array<GLuint, 7> attributeBuffers{};     // the buffer feeding each attribute (0: its current value)
    std::string programSource;                    // the sources of the program's shaders, as attached
};

struct Upload {
    GLenum target = 0;
    GLuint buffer = 0;
    size_t bytes = 0;
};

struct Image {
    GLuint texture = 0;
    GLsizei width = 0, height = 0;
    GLenum format = 0;
    std::vector<unsigned char> pixels;  // width * height pixels, as the unpack alignment of the call reads them
    GLint unpackAlignment = 4;
};

struct Recorder {
    std::vector<std::string> calls;                                                      // every call by name, in order
    std::set<GLuint> buffers, textures, programs, shaders, framebuffers, renderbuffers;  // live objects
    std::vector<Upload> uploads;
    std::vector<Draw> draws;
    std::vector<Image> images;

    // How often `name` was called since the call numbered `mark` (0: ever).
    size_t count(const std::string& name, size_t mark = 0) const;
    // The value a uniform of the program in use was last given (empty: none).
    std::vector<float> uniform(const std::string& name) const;
};

Recorder& recorder();
// Clears the log (calls, uploads, draws, images); the objects and state, like WebGL's, stay.
void clearLog();

}  // namespace recording_webgl
