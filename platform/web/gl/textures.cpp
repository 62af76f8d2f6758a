// Textures and pixel unpacking: texture objects (names of the share group, each with a WebGL texture of its
// own), texture units and environments, image uploads converted from the programs' formats and alignments,
// and GLU's mipmaps and scaling.

#include "platform/web/gl/layer_state.h"
#include "platform/web/webgl.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::web {

// Keeps texture calls as state in the current record and goes to WebGL when an object is made,
// deleted, uploaded to or given a changed parameter. Uploads run from glTexImage2D or
// gluBuild2DMipmaps into uploadImage, which binds the object's own texture, lets packPixels turn
// client memory into tight RGB or RGBA bytes and sends those. The lookups for sampling prefer the
// image set by bindImageInPlace over the object's own texture. Objects are shared by the group's
// contexts, while bindings, the active unit, environments and alignments belong to one record.
// gluScaleImage stands apart: it works on client memory alone and needs no current context.
GLuint webglTextureOf(GLuint name) {
    auto found = cur->shared->textures.find(name);
    if (found == cur->shared->textures.end()) return 0;
    return found->second.image != 0 ? found->second.image : found->second.texture;
}

// Looks the name up again on each call instead of keeping a pointer. The lookup can miss:
// glDeleteTextures clears only the current record's units, so a name deleted through another
// context of the group may still be bound here.
TextureObject* boundObject() {
    const GLuint name = cur->boundTexture[cur->activeUnit];
    if (name == 0) return nullptr;
    auto found = cur->shared->textures.find(name);
    return found != cur->shared->textures.end() ? &found->second : nullptr;
}

bool bindForUpload(TextureObject*& object) {
    object = boundObject();
    if (object == nullptr) {
        setError(GL_INVALID_OPERATION);
        return false;
    }
    // Uploads go to the object's own texture even while an image stands in for it, so the image is
    // not overwritten and the upload shows once the image is released.
    bindOnUnit(cur->activeUnit, object->texture);
    return true;
}

// the unit textures with a defined image. A unit that holds the texture being drawn into is emptied, enabled
// or not: WebGL refuses such a draw.
GLuint samplingTexture(int unit, GLuint drawnInto) {
    const GLuint name = cur->boundTexture[unit];
    GLuint texture = name != 0 ? webglTextureOf(name) : 0;
    if (texture != 0 && texture == drawnInto) texture = 0;
    return texture;
}

bool unitTextures(int unit) {
    if (!cur->texturing[unit] || cur->boundTexture[unit] == 0) return false;
    auto found = cur->shared->textures.find(cur->boundTexture[unit]);
    return found != cur->shared->textures.end() && (found->second.defined || found->second.image != 0);
}

}  // namespace platform::web

using namespace platform::web;

namespace {

// Counts components in client memory. 0 marks a format that is not handled, and callers must test
// for it before using the count in size arithmetic.
int componentsOf(GLenum format) {
    switch (format) {
    case GL_RGBA: return 4;
    case GL_RGB: return 3;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_LUMINANCE:
    case GL_ALPHA: return 1;
    default: return 0;
    }
}

// The internal format's channel count: 3 (RGB) or 4 (RGBA); what the programs ask for.
int internalComponents(GLint internalFormat) {
    // The plain numbers 3 and 4 are GL 1.0's way to name a format by its channel count, which
    // gluBuild2DMipmaps also passes on. 0 makes uploadImage refuse the upload.
    switch (internalFormat) {
    case 3:
    case GL_RGB:
    case GL_RGB8: return 3;
    case 4:
    case GL_RGBA:
    case GL_RGBA8: return 4;
    default: return 0;
    }
}

// Reads client pixels (with the unpack alignment) into tightly packed 8-bit pixels of `channels` channels.
bool packPixels(int width, int height, GLenum format, GLenum type, const void* pixels, GLint alignment, int channels,
                std::vector<unsigned char>& out) {
    const int components = componentsOf(format);
    if (components == 0 || (type != GL_UNSIGNED_BYTE && type != GL_FLOAT)) return false;
    const size_t componentSize = type == GL_FLOAT ? 4 : 1;
    size_t row = size_t(width) * size_t(components) * componentSize;
    // Client rows start at multiples of the alignment, so the stride is rounded up: three RGB byte
    // pixels take 9 bytes, and with alignment 4 the next row starts at (9 + 3) / 4 * 4 = 12. Using
    // 9 would shear the picture.
    if (alignment > 1) row = (row + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment);
    out.assign(size_t(width) * size_t(height) * size_t(channels), 0);
    const auto* bytes = static_cast<const unsigned char*>(pixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Alpha starts at 1, so an RGB source, which fills only the first three values, comes
            // out opaque when it is stored as RGBA.
            float value[4] = {0, 0, 0, 1};
            for (int c = 0; c < components; ++c) {
                const unsigned char* at =
                    bytes + size_t(y) * row + (size_t(x) * size_t(components) + size_t(c)) * componentSize;
                float v;
                if (type == GL_FLOAT) {
                    // Copied instead of read through a float pointer, because client data need not
                    // be aligned for floats.
                    std::memcpy(&v, at, 4);
                } else {
                    v = float(*at) / 255.0f;
                }
                value[c] = v;
            }
            float rgba[4];
            switch (format) {
            case GL_LUMINANCE: rgba[0] = rgba[1] = rgba[2] = value[0], rgba[3] = 1; break;
            case GL_LUMINANCE_ALPHA: rgba[0] = rgba[1] = rgba[2] = value[0], rgba[3] = value[1]; break;
            case GL_ALPHA: rgba[0] = rgba[1] = rgba[2] = 0, rgba[3] = value[0]; break;
            default: std::memcpy(rgba, value, sizeof(rgba)); break;
            }
            // Only the wanted channels are written, so alpha is dropped for an RGB target. Values
            // are clamped before the conversion, as float sources may leave the 0 to 1 range: 1.5
            // becomes 255, -0.2 becomes 0 and 0.5 becomes 128.
            for (int c = 0; c < channels; ++c)
                out[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)] =
                    static_cast<unsigned char>(std::lround(std::min(std::max(rgba[c], 0.0f), 1.0f) * 255.0f));
        }
    return true;
}

bool uploadImage(GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLenum format, GLenum type,
                 const void* pixels) {
    TextureObject* object = nullptr;
    if (!bindForUpload(object)) return false;
    // The stored channel count follows the internal format, not the client's format: luminance
    // data asked for as GL_RGBA is spread over four channels, and RGBA data asked for as GL_RGB
    // loses its alpha.
    const int channels = internalComponents(internalFormat);
    if (channels == 0 || width <= 0 || height <= 0 || componentsOf(format) == 0) {
        setError(GL_INVALID_VALUE);
        return false;
    }
    std::vector<unsigned char> packed;
    // Null pixels only reserve storage, so there is nothing to convert and null is handed on to
    // WebGL.
    if (pixels != nullptr && !packPixels(width, height, format, type, pixels, cur->unpackAlignment, channels, packed)) {
        setError(GL_INVALID_ENUM);
        return false;
    }
    // The packed rows have no padding. At alignment 4 WebGL would expect a 3-pixel RGB row to take
    // 12 bytes instead of 9. Afterwards the 4 set by startLayer is put back.
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    emscripten_glTexImage2D(GL_TEXTURE_2D, level, channels == 4 ? GL_RGBA8 : GL_RGB8, width, height, 0,
                            channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                            pixels != nullptr ? packed.data() : nullptr);
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Level 0 alone makes an object count as defined for unitTextures; uploading just a smaller
    // level does not.
    if (level == 0) object->defined = true;
    return true;
}

// A parameter of the bound object, sent to its WebGL texture when it differs from what the object has (a new
// object has WebGL's defaults, which are GL's).
void applyObjectParameter(GLenum name, GLint value) {
    TextureObject* object = boundObject();
    if (object == nullptr) {
        setError(GL_INVALID_OPERATION);
        return;
    }
    // WebGL has no GL_CLAMP. Replacing it before the comparison below means the field holds what
    // WebGL was given, so asking for GL_CLAMP again is seen as no change.
    if (value == GL_CLAMP) value = GL_CLAMP_TO_EDGE;
    GLint* field = nullptr;
    switch (name) {
    case GL_TEXTURE_MIN_FILTER: field = &object->minFilter; break;
    case GL_TEXTURE_MAG_FILTER: field = &object->magFilter; break;
    case GL_TEXTURE_WRAP_S: field = &object->wrapS; break;
    case GL_TEXTURE_WRAP_T: field = &object->wrapT; break;
    default: setError(GL_INVALID_ENUM); return;
    }
    if (*field == value) return;
    *field = value;
    bindOnUnit(cur->activeUnit, object->texture);
    emscripten_glTexParameteri(GL_TEXTURE_2D, name, value);
}

}  // namespace

extern "C" {

void glActiveTexture(GLenum unit) {
    if (cur == nullptr) return;
    const int index = int(unit) - GL_TEXTURE0;
    if (index < 0 || index >= maxTextureUnits) {
        setError(GL_INVALID_ENUM);
        return;
    }
    // Only the record changes; WebGL's own unit is switched when bindOnUnit is given this index.
    // GL_TEXTURE1 gives index 1.
    cur->activeUnit = index;
}

void glClientActiveTexture(GLenum unit) {
    if (cur == nullptr) return;
    const int index = int(unit) - GL_TEXTURE0;
    if (index < 0 || index >= maxTextureUnits) {
        setError(GL_INVALID_ENUM);
        return;
    }
    cur->clientActiveUnit = index;
}

void glGenTextures(GLsizei n, GLuint* names) {
    if (!live() || names == nullptr) return;
    for (GLsizei i = 0; i < n; ++i) {
        // The counter belongs to the share group, so two contexts cannot be given the same name.
        // The program's name and the WebGL texture's number are separate and may differ.
        const GLuint name = cur->shared->nextTexture++;
        TextureObject object;
        emscripten_glGenTextures(1, &object.texture);
        cur->shared->textures[name] = object;
        names[i] = name;
    }
}

void glDeleteTextures(GLsizei n, const GLuint* names) {
    if (!live() || names == nullptr) return;
    for (GLsizei i = 0; i < n; ++i) {
        auto found = cur->shared->textures.find(names[i]);
        // Unknown names are skipped, which also covers a name listed twice: the second time it is
        // already erased.
        if (found == cur->shared->textures.end()) continue;
        // Must come before the deletion, which zeroes nothing in the layer's cache: WebGL may give
        // the same number to a later texture, which would then inherit stale cached state.
        forgetTexture(found->second.texture);
        emscripten_glDeleteTextures(1, &found->second.texture);
        cur->shared->textures.erase(found);
        for (GLuint& bound : cur->boundTexture)
            if (bound == names[i]) bound = 0;
    }
}

void glBindTexture(GLenum target, GLuint name) {
    if (!live()) return;
    if (target != GL_TEXTURE_2D) {
        setError(GL_INVALID_ENUM);
        return;
    }
    if (name != 0 && cur->shared->textures.count(name) == 0) {
        // GL makes an object for a name first bound; the programs' names come from glGenTextures.
        TextureObject object;
        emscripten_glGenTextures(1, &object.texture);
        cur->shared->textures[name] = object;
        // Keeps glGenTextures from handing out a name the program chose itself: binding 50 while
        // the counter is at 3 moves it to 51.
        cur->shared->nextTexture = std::max(cur->shared->nextTexture, name + 1);
    }
    cur->boundTexture[cur->activeUnit] = name;
}

void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels) {
    if (!live()) return;
    if (target != GL_TEXTURE_2D || border != 0) {
        setError(target != GL_TEXTURE_2D ? GL_INVALID_ENUM : GL_INVALID_VALUE);
        return;
    }
    uploadImage(level, internalFormat, width, height, format, type, pixels);
}

void glTexParameteri(GLenum target, GLenum name, GLint value) {
    if (!live()) return;
    if (target != GL_TEXTURE_2D) {
        setError(GL_INVALID_ENUM);
        return;
    }
    applyObjectParameter(name, value);
}

// Enum values are small enough for a float to hold exactly, so GL_LINEAR passed as 9729.0 converts
// back to 9729.
void glTexParameterf(GLenum target, GLenum name, GLfloat value) { glTexParameteri(target, name, GLint(value)); }

void glTexEnvi(GLenum target, GLenum name, GLint value) {
    if (cur == nullptr) return;
    if (target != GL_TEXTURE_ENV || name != GL_TEXTURE_ENV_MODE) {
        setError(GL_INVALID_ENUM);
        return;
    }
    EnvironmentMode mode;
    switch (value) {
    case GL_MODULATE: mode = envModulate; break;
    case GL_REPLACE: mode = envReplace; break;
    case GL_DECAL: mode = envDecal; break;
    case GL_ADD: mode = envAdd; break;
    case GL_BLEND: mode = envBlend; break;
    default: setError(GL_INVALID_ENUM); return;
    }
    cur->environment[cur->activeUnit] = mode;
}

void glTexEnvf(GLenum target, GLenum name, GLfloat value) { glTexEnvi(target, name, GLint(value)); }

void glPixelStorei(GLenum name, GLint value) {
    if (cur == nullptr) return;
    // Besides being GL's permitted values, these keep the alignment nonzero, which gluScaleImage
    // relies on when it divides by it.
    if (value != 1 && value != 2 && value != 4 && value != 8) {
        setError(GL_INVALID_VALUE);
        return;
    }
    if (name == GL_UNPACK_ALIGNMENT)
        cur->unpackAlignment = value;
    else if (name == GL_PACK_ALIGNMENT)
        cur->packAlignment = value;
    else
        setError(GL_INVALID_ENUM);
}

GLint gluBuild2DMipmaps(GLenum target, GLint components, GLsizei width, GLsizei height, GLenum format, GLenum type,
                        const void* data) {
    if (!live()) return GLU_INVALID_OPERATION;
    if (target != GL_TEXTURE_2D) return GLU_INVALID_ENUM;
    if (width < 1 || height < 1) return GLU_INVALID_VALUE;
    if (!uploadImage(0, components, width, height, format, type, data)) return GLU_INVALID_ENUM;
    // Acts on the texture uploadImage has just bound to the active unit, so no other bind may come
    // between. The image keeps its given size; it is not scaled to powers of two first.
    emscripten_glGenerateMipmap(GL_TEXTURE_2D);
    if (TextureObject* object = boundObject()) object->mipmapped = true;
    return 0;
}

// Box-filtered scaling of 8-bit images, with the pack and unpack alignments of the current context.
GLint gluScaleImage(GLenum format, GLsizei widthIn, GLsizei heightIn, GLenum typeIn, const void* dataIn,
                    GLsizei widthOut, GLsizei heightOut, GLenum typeOut, GLvoid* dataOut) {
    const int components = componentsOf(format);
    if (components == 0) return GLU_INVALID_ENUM;
    if (typeIn != GL_UNSIGNED_BYTE || typeOut != GL_UNSIGNED_BYTE) return GLU_INVALID_ENUM;
    if (widthIn < 1 || heightIn < 1 || widthOut < 1 || heightOut < 1 || dataIn == nullptr || dataOut == nullptr)
        return GLU_INVALID_VALUE;
    const GLint unpack = cur != nullptr ? cur->unpackAlignment : 4;
    const GLint pack = cur != nullptr ? cur->packAlignment : 4;
    auto rowBytes = [components](GLsizei width, GLint alignment) {
        const size_t row = size_t(width) * size_t(components);
        return (row + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment);
    };
    // The two strides differ in general, since input rows follow the unpack alignment and output
    // rows the pack alignment. Padding bytes at the end of output rows are left untouched.
    const size_t rowIn = rowBytes(widthIn, unpack), rowOut = rowBytes(widthOut, pack);
    const auto* in = static_cast<const unsigned char*>(dataIn);
    auto* out = static_cast<unsigned char*>(dataOut);
    const double sx = double(widthIn) / widthOut, sy = double(heightIn) / heightOut;
    for (GLsizei y = 0; y < heightOut; ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (GLsizei x = 0; x < widthOut; ++x) {
            const double x0 = x * sx, x1 = (x + 1) * sx;
            double sum[4] = {0, 0, 0, 0}, area = 0;
            // Each output pixel averages the source pixels its box covers, weighted by overlap.
            // Scaling 3 pixels to 2 gives sx = 1.5, so the first box takes pixel 0 whole and half
            // of pixel 1: 10, 20, 40 becomes 20 / 1.5 = 13, then 50 / 1.5 = 33. The bound on
            // heightIn matters because rounding can push y1 just past the last row.
            for (int iy = int(y0); iy < heightIn && iy < y1; ++iy) {
                const double hy = std::min(y1, iy + 1.0) - std::max(y0, double(iy));
                for (int ix = int(x0); ix < widthIn && ix < x1; ++ix) {
                    const double w = hy * (std::min(x1, ix + 1.0) - std::max(x0, double(ix)));
                    if (w <= 0) continue;
                    for (int c = 0; c < components; ++c)
                        sum[c] += w * in[size_t(iy) * rowIn + size_t(ix) * size_t(components) + size_t(c)];
                    area += w;
                }
            }
            // Dividing by the summed area rather than the nominal box size keeps brightness right
            // when enlarging: a box covering half of one pixel still yields that pixel's full
            // value.
            for (int c = 0; c < components; ++c)
                out[size_t(y) * rowOut + size_t(x) * size_t(components) + size_t(c)] =
                    static_cast<unsigned char>(area > 0 ? std::lround(sum[c] / area) : 0);
        }
    }
    return 0;
}

}  // extern "C"
