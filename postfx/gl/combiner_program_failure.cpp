/*
 * Shows the first failure on standard error and in a message box, with a placeholder for an empty
 * log, and ignores later ones.
 */
#include "postfx/gl/combiner_program_failure.h"

#include "platform/win32.h"

#include <cstdio>

namespace {
bool reported = false;
}  // namespace

void reportCombinerProgramFailure(const std::string& log) {
    if (reported) return;
    // Set before the output, so a call made while the box is open returns at once.
    reported = true;
    const std::string text = "Das Fragmentprogramm der Register Combiner konnte nicht übersetzt werden:\n\n" +
                             (log.empty() ? "(kein Protokoll)" : log);
    std::fprintf(stderr, "Vantry: OpenGL: %s\n", text.c_str());
    std::fflush(stderr);
    MessageBoxA(nullptr, text.c_str(), "Vantry: OpenGL", MB_OK | MB_ICONERROR);
}
