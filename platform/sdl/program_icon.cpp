// The program icon, resource 101: the bunny icon that tools/generate_icon draws from the converted bunny,
// the same drawing as the Windows programs' .ico and the package's icon, compiled in by the build.

#include "platform/sdl/handles.h"

#include "program_icon_pixels.inc"

namespace platform::detail {

SDL_Surface* iconSurface(HICON icon) {
    if (icon == nullptr) return nullptr;
    static SDL_Surface* surface = nullptr;
    if (surface != nullptr) return surface;

    constexpr int side = programIconSide;
    static_assert(sizeof(programIconPixels) == side * side * 4, "an RGBA image of side x side pixels");
    surface = SDL_CreateRGBSurfaceWithFormat(0, side, side, 32, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return nullptr;
    auto* pixels = static_cast<Uint8*>(surface->pixels);
    for (int y = 0; y < side; ++y) SDL_memcpy(pixels + y * surface->pitch, programIconPixels + y * side * 4, side * 4);
    return surface;
}

}  // namespace platform::detail
