// The program icon, resource 101: a glowing ring over the programs' blue-grey background, drawn here at
// first use so that no image file has to ship with the programs.

#include "platform/platform_state.h"

#include <cmath>

namespace platform::detail {

SDL_Surface* iconSurface(HICON icon) {
    if (icon == nullptr) return nullptr;
    static SDL_Surface* surface = nullptr;
    if (surface != nullptr) return surface;

    constexpr int side = 32;
    surface = SDL_CreateRGBSurfaceWithFormat(0, side, side, 32, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return nullptr;
    auto* pixels = static_cast<Uint8*>(surface->pixels);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double dx = x + 0.5 - side / 2.0;
            const double dy = y + 0.5 - side / 2.0;
            const double ring = std::fabs(std::sqrt(dx * dx + dy * dy) - 10.0);
            const double glow = std::exp(-ring * ring / 6.0);
            const double core = ring < 1.2 ? 1.0 : 0.0;
            const double level = std::fmin(1.0, 0.8 * glow + core);
            Uint8* texel = pixels + y * surface->pitch + x * 4;
            texel[0] = static_cast<Uint8>(255.0 * (0.2 + 0.8 * level));
            texel[1] = static_cast<Uint8>(255.0 * (0.2 + 0.8 * level));
            texel[2] = static_cast<Uint8>(255.0 * (0.3 + 0.7 * level));
            texel[3] = 255;
        }
    }
    return surface;
}

}  // namespace platform::detail
