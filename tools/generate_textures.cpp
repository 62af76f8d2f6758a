// Generates the programs' two images: data/keys.bmp, the key help (lit text on black, since the overlay is
// added to the frame), and data/floor2.bmp, a tiled floor whose grout lines show how far the glow spreads.
// Usage: generate_textures <data directory>

#define STB_EASY_FONT_IMPLEMENTATION
#include <stb/stb_easy_font.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int side = 256;

struct Picture {
    std::vector<unsigned char> rgb = std::vector<unsigned char>(side * side * 3, 0);

    // Rows from the top, as stb takes them; it stores the file's rows bottom-up.
    void fill(int x0, int y0, int x1, int y1, const unsigned char colour[3]) {
        for (int y = y0 < 0 ? 0 : y0; y < y1 && y < side; ++y)
            for (int x = x0 < 0 ? 0 : x0; x < x1 && x < side; ++x) {
                unsigned char* texel = &rgb[(y * side + x) * 3];
                texel[0] = colour[0];
                texel[1] = colour[1];
                texel[2] = colour[2];
            }
    }
};

// Draws text with stb_easy_font's quads, each font unit `scale` pixels wide, the top-left corner at (x, y).
void drawText(Picture& picture, int x, int y, const char* text, int scale, const unsigned char colour[3]) {
    static char quads[64 * 1024];
    const int count = stb_easy_font_print(0, 0, const_cast<char*>(text), nullptr, quads, sizeof(quads));
    for (int q = 0; q < count; ++q) {
        const float* corner0 = reinterpret_cast<const float*>(quads + q * 64);
        const float* corner2 = reinterpret_cast<const float*>(quads + q * 64 + 32);
        picture.fill(x + static_cast<int>(corner0[0] * scale), y + static_cast<int>(corner0[1] * scale),
                     x + static_cast<int>(corner2[0] * scale), y + static_cast<int>(corner2[1] * scale), colour);
    }
}

int textWidth(const char* text, int scale) { return stb_easy_font_width(const_cast<char*>(text)) * scale; }

Picture keyHelp() {
    Picture picture;
    const unsigned char key[3] = {255, 236, 170};
    const unsigned char label[3] = {170, 190, 230};
    const unsigned char frame[3] = {70, 80, 110};
    // A thin frame keeps the overlay's extent visible; everything else stays black and adds nothing.
    picture.fill(8, 8, 248, 10, frame);
    picture.fill(8, 246, 248, 248, frame);
    picture.fill(8, 8, 10, 248, frame);
    picture.fill(246, 8, 248, 248, frame);
    const struct {
        const char* key;
        const char* label;
        int top;
    } rows[] = {{"Esc", "Programm beenden", 40}, {"F8", "Vollbild / Fenster", 140}};
    for (const auto& row : rows) {
        drawText(picture, (side - textWidth(row.key, 5)) / 2, row.top, row.key, 5, key);
        drawText(picture, (side - textWidth(row.label, 2)) / 2, row.top + 52, row.label, 2, label);
    }
    return picture;
}

Picture floorTiles() {
    Picture picture;
    // Dark enough that the glow, which multiplies the tinted floor by about 11.5, keeps the tiles apart
    // instead of saturating to white.
    const unsigned char light[3] = {96, 84, 62};
    const unsigned char dark[3] = {58, 46, 34};
    const unsigned char grout[3] = {6, 5, 4};
    constexpr int tile = 32;
    for (int row = 0; row < side / tile; ++row)
        for (int column = 0; column < side / tile; ++column) {
            const int x = column * tile, y = row * tile;
            picture.fill(x, y, x + tile, y + tile, grout);
            picture.fill(x + 2, y + 2, x + tile - 2, y + tile - 2, (row + column) % 2 == 0 ? light : dark);
        }
    return picture;
}

bool save(const std::string& path, const Picture& picture) {
    if (stbi_write_bmp(path.c_str(), side, side, 3, picture.rgb.data()) != 0) return true;
    std::fprintf(stderr, "generate_textures: cannot write %s; check that the directory exists and is writable\n",
                 path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data directory>\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    const bool written = save(directory + "/keys.bmp", keyHelp()) && save(directory + "/floor2.bmp", floorTiles());
    return written ? 0 : 1;
}
