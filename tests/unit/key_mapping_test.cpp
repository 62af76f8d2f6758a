// The virtual-key code of every SDL key the programs can see, written as Windows numbers it: the letters and
// digits as their upper-case characters, the function keys from 0x70, the keypad digits from 0x60, both keys
// of a modifier pair as the one modifier, and every other key as 0 (no code). The edges of each range are in
// the table, with the keys just outside them.
#include "platform/sdl/key_mapping.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    SDL_Keycode key;
    UINT code;
};

const KeyCase keyCases[] = {
    {SDLK_ESCAPE, 27},
    {SDLK_F8, 0x77},
    {SDLK_F1, 0x70},
    {SDLK_F2, 0x71},
    {SDLK_F12, 0x7B},
    {SDLK_a, 'A'},
    {SDLK_h, 'H'},
    {SDLK_z, 'Z'},
    {SDLK_0, '0'},
    {SDLK_9, '9'},
    {SDLK_KP_0, 0x60},
    {SDLK_KP_1, 0x61},
    {SDLK_KP_9, 0x69},
    {SDLK_RETURN, 0x0D},
    {SDLK_KP_ENTER, 0x0D},
    {SDLK_SPACE, 0x20},
    {SDLK_BACKSPACE, 0x08},
    {SDLK_TAB, 0x09},
    {SDLK_PAUSE, 0x13},
    {SDLK_PAGEUP, 0x21},
    {SDLK_PAGEDOWN, 0x22},
    {SDLK_END, 0x23},
    {SDLK_HOME, 0x24},
    {SDLK_LEFT, 0x25},
    {SDLK_UP, 0x26},
    {SDLK_RIGHT, 0x27},
    {SDLK_DOWN, 0x28},
    {SDLK_INSERT, 0x2D},
    {SDLK_DELETE, 0x2E},
    {SDLK_LSHIFT, 0x10},
    {SDLK_RSHIFT, 0x10},
    {SDLK_LCTRL, 0x11},
    {SDLK_RCTRL, 0x11},
    {SDLK_LALT, 0x12},
    {SDLK_RALT, 0x12},
    // No code: unknown keys and the neighbours of the ranges above.
    {SDLK_UNKNOWN, 0},
    {SDLK_BACKQUOTE, 0},
    {SDLK_LEFTBRACKET, 0},
    {SDLK_SLASH, 0},
    {SDLK_COLON, 0},
    {SDLK_PRINTSCREEN, 0},
    {SDLK_CAPSLOCK, 0},
    {SDLK_F13, 0},
    {SDLK_KP_PERIOD, 0},
    {SDLK_KP_PLUS, 0},
    {SDLK_LGUI, 0},
    {SDLK_MENU, 0},
};

TEST(KeyMappingTest, EverySdlKeyGetsItsVirtualKeyCode) {
    for (const KeyCase& c : keyCases)
        EXPECT_EQ(platform::detail::virtualKeyFor(c.key), c.code) << SDL_GetKeyName(c.key) << " (" << c.key << ")";
}

}  // namespace
