// The page's one WebGL 2 context, made on first need; the only part of the OpenGL layer that calls
// Emscripten itself.

#include "platform/web/gl/layer_state.h"
#include "platform/web/webgl.h"

#include <emscripten.h>
#include <emscripten/html5.h>

// clang-format off
EM_JS(void, pageReportNoWebGl, (), { vantryPage.reportNoWebGl(); });
// clang-format on

namespace platform::web {

namespace {

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = 0;
bool webglRefused = false;

}  // namespace

bool ensureWebGl() {
    if (webgl != 0) return true;
    if (webglRefused) return false;
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_TRUE;
    attributes.stencil = EM_TRUE;
    attributes.antialias = EM_FALSE;
    attributes.preserveDrawingBuffer = EM_TRUE;  // the page can read the frame shown (tests, a saved picture)
    webgl = emscripten_webgl_create_context("#canvas", &attributes);
    if (webgl <= 0) {
        webgl = 0;
        webglRefused = true;
        pageReportNoWebGl();
        return false;
    }
    emscripten_webgl_make_context_current(webgl);
    startLayer();
    return true;
}

}  // namespace platform::web
