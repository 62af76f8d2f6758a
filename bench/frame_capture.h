// The capture mode of the harnesses: the program's window, opened as the program opens it, renders one frame
// at each of the given tick counts (GetTickCount held there), and the window's image and both P-buffers'
// images are written as PNG files <directory>/<program>-<tick>-{window,scene,work}.png. The Linux harness
// and the Windows one share it.
#pragma once

#include <string>
#include <vector>

// How a captured frame is drawn, and how the window's context is made current again after the buffers were
// read: the host's frame and wglMakeCurrent, unless another drawing is given (the floor frame's).
struct FrameDrawing {
    void (*drawFrame)();
    void (*makeWindowCurrent)();
};
extern const FrameDrawing programFrameDrawing;

// The effect of the program to run must have been handed to the host. 0 when every image was written.
int captureFrames(const std::string& directory, const std::string& programName, const std::vector<unsigned long>& ticks,
                  const FrameDrawing& drawing = programFrameDrawing);

// The read buffer of the current context, width x height from its corner, as an opaque PNG file.
bool writeReadBufferPng(const std::string& path, int width, int height);

// The program a harness runs, from the name it was started under: "harness_glow" or "harness_glow.exe" in
// any folder is "glow".
std::string programNameOfHarness(const char* commandPath);
