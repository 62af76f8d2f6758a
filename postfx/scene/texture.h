// An ordinary 2D texture of the current OpenGL context: made, filled from a BMP file with every mipmap level,
// bound and deleted. The GL texture exists only in the context that was current when it was created.
#pragma once

#include <cstdint>

class Texture {
public:
    // Holds no texture; makes no GL call.
    Texture();

    // Deletes the texture held, if any, then makes a new one in the current context, binds it to
    // GL_TEXTURE_2D and sets repeat wrapping and linear / nearest-mipmap filtering. False, holding no texture,
    // when the context gave no texture name (none is current, or the driver is out of memory).
    bool create();
    // Deletes the texture held, if any. An empty wrapper makes no GL call.
    void destroy();
    // Binds the texture to GL_TEXTURE_2D on the active unit; an empty wrapper binds the default texture.
    void bind();
    // create(), then loads the BMP file at path and uploads it with all mipmap levels. False when create()
    // failed, or when the loader gave no image (it has told the user); the texture then stays without an image
    // and width and height keep their values.
    bool loadBmp(const char* path);

    uint32_t storedName;  // the GL texture name plus one; 0 while no texture is held
    int32_t width;        // size of the last image loaded, as read from its file; 0 before
    int32_t height;
};
