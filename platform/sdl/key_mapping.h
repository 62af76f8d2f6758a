// Private to the platform layer: SDL key codes to Win32 virtual-key codes.
#pragma once

#include "platform/win32.h"

#include <SDL.h>

namespace platform::detail {

// The virtual-key code of an SDL key, or 0 for a key without one.
UINT virtualKeyFor(SDL_Keycode key);

}  // namespace platform::detail
