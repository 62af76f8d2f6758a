// Texture objects: creation with fixed parameters and upload of BMP images with GLU's mipmap builder.

#include "postfx/scene/texture.h"

#include "platform/opengl.h"
#include "postfx/scene/bmp_image.h"

#include <cstdlib>

namespace {

bool powerOfTwo(int32_t side) { return side > 0 && (side & (side - 1)) == 0; }

// The power of two that GLU's mipmap builder chooses for a side: the nearer one, rounding up from three
// quarters of the way (3 -> 4, 5 -> 4, 6 -> 8, 200 -> 256, 100 -> 128), at most the largest texture side.
GLint mipmapSide(int32_t side) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    int64_t power = 1;
    while (power * 2 <= side) power *= 2;
    if (side - power >= power / 2 && power / 2 > 0) power *= 2;
    while (largest > 0 && power > largest) power /= 2;
    return GLint(power);
}

// GLU's mipmap builder rescales a picture whose width is not a power of two but whose height is one with a
// fault: the top row of every level comes out black (a one-row picture entirely). gluScaleImage has no such
// fault, so every picture that needs rescaling is scaled by it to the builder's own choice of sides, and the
// builder then only halves. Returns the scaled pixels (malloc), or null when the picture needs no scaling or
// scaling is not possible, in which case the builder gets the picture as it is.
unsigned char* scaleToPowerOfTwoSides(const RgbImage& image) {
    if (powerOfTwo(image.width) && powerOfTwo(image.height)) return nullptr;
    const GLint width = mipmapSide(image.width);
    const GLint height = mipmapSide(image.height);
    unsigned char* scaled = static_cast<unsigned char*>(std::malloc(size_t(width) * size_t(height) * 3));
    if (scaled == nullptr) return nullptr;
    if (gluScaleImage(GL_RGB, image.width, image.height, GL_UNSIGNED_BYTE, image.pixels, width, height,
                      GL_UNSIGNED_BYTE, scaled) != 0) {
        std::free(scaled);
        return nullptr;
    }
    return scaled;
}

}  // namespace

Texture::Texture() : storedName(0), width(0), height(0) {}

bool Texture::create() {
    destroy();
    GLuint name = 0;
    glGenTextures(1, &name);
    // Without a current context (or with a driver out of memory) no name comes back.
    if (name == 0) return false;
    storedName = name + 1;
    glBindTexture(GL_TEXTURE_2D, storedName - 1);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLfloat(GL_REPEAT));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLfloat(GL_REPEAT));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLfloat(GL_LINEAR));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLfloat(GL_LINEAR_MIPMAP_NEAREST));
    return true;
}

void Texture::destroy() {
    if (storedName == 0) return;
    const GLuint name = storedName - 1;
    glDeleteTextures(1, &name);
    storedName = 0;
}

void Texture::bind() {
    // Binding an unused name would make a new texture object under it; the default texture is harmless.
    glBindTexture(GL_TEXTURE_2D, storedName != 0 ? storedName - 1 : 0);
}

bool Texture::loadBmp(const char* path) {
    if (!create()) return false;
    RgbImage* image = loadBmpImage(path);
    if (image == nullptr) return false;
    width = image->width;
    height = image->height;

    // Rows are exactly 3 * width bytes, so pack and unpack them with byte alignment; the caller's settings
    // return afterwards.
    GLint unpackAlignment = 4;
    GLint packAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    unsigned char* scaled = scaleToPowerOfTwoSides(*image);
    if (scaled != nullptr) {
        gluBuild2DMipmaps(GL_TEXTURE_2D, 3, mipmapSide(width), mipmapSide(height), GL_RGB, GL_UNSIGNED_BYTE, scaled);
        std::free(scaled);
    } else {
        gluBuild2DMipmaps(GL_TEXTURE_2D, 3, width, height, GL_RGB, GL_UNSIGNED_BYTE, image->pixels);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);

    std::free(image->pixels);
    std::free(image);
    return true;
}
