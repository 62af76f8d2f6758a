// The floor frame: one program's frame, its start-up and its end run by the effect host's own steps and the
// program's own effect (programs/effect_catalogue.h), in the window's one context, with a framebuffer object
// for each P-buffer (the same sizes and formats) and each P-buffer's context as the state it would hold
// (bench/one_context_buffers.h). No context is switched, no image bound or released, nothing flushed (the
// swap flushes the frame), and the window swaps on the calling thread. What a program's frame takes beyond
// this frame is the cost of its contexts and their switches, not of its drawing: the benchmark runs it beside
// the programs as their floor. Every program of programs/programs.txt has one; another name is refused.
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
