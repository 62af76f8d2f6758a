// Entry points looked up by name arrive as the platform's generic PROC. Each is converted to its own
// function-pointer type by way of void (*)(void), the one function type that converts to every other
// without a cast-function-type warning (Windows' PROC returns INT_PTR, the Linux layer's returns nothing).
#pragma once

#include "platform/wgl.h"

#include <cstdint>

// Some Windows drivers answer a name they do not export with 1, 2, 3 or -1 in place of null: no entry point
// either.
template <typename Pointer>
Pointer procAddressAs(PROC address) {
    const intptr_t value = reinterpret_cast<intptr_t>(address);
    if (value >= -1 && value <= 3) return nullptr;
    return reinterpret_cast<Pointer>(reinterpret_cast<void (*)(void)>(address));
}
