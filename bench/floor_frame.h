// The floor frame: what one program's frame draws, in the same order and with the same draws, in the window's
// one context, with a framebuffer object for each P-buffer (the same sizes and formats) and the mesh drawn
// from the same client arrays. No context is switched, no image bound or released, and the window swaps on
// the calling thread. What a program's frame takes beyond this frame is the cost of its contexts and their
// switches, not of its drawing: the benchmark runs it beside the programs as their floor.
//
//   harness_<program> floor [--seconds S]
//       opens the program's window as the program does and draws floor frames for S seconds (default 10),
//       handling window messages in between; a termination request ends it earlier. Before and after, one
//       frame's mesh draws are counted by the driver (fragments and primitives); without the bunny the
//       run ends with status 3.
//   harness_<program> floor-capture <directory> <tick> [<tick> ...]
//       as capture: the window and both buffers at each held tick count, as
//       <program>-<tick>-{window,scene,work}.png; the pictures equal the program's own.
#pragma once

#include <string>
#include <vector>

int runFloorFrames(const std::string& programName, double seconds);
int captureFloorFrames(const std::string& directory, const std::string& programName,
                       const std::vector<unsigned long>& ticks);
