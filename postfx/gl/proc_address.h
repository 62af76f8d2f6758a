// Entry points looked up by name arrive as the platform's generic PROC. Each is converted to its own
// function-pointer type by way of void (*)(void), the one function type that converts to every other
// without a cast-function-type warning (Windows' PROC returns INT_PTR, the Linux layer's returns nothing).
#pragma once

#include "platform/wgl.h"

template <typename Pointer>
Pointer procAddressAs(PROC address) {
    return reinterpret_cast<Pointer>(reinterpret_cast<void (*)(void)>(address));
}
