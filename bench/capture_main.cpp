// The capture harness of the Windows build, which has none of the benchmark's instruments:
//   harness_<program>.exe capture <directory> <tick> [<tick> ...]
// as the Linux harness's capture mode (bench/frame_capture.h). GetTickCount is held through the Windows
// test hooks, which also keep message boxes from waiting for an answer: they go to standard error.
// Run it in the folder that holds data/.

#include "bench/frame_capture.h"
#include "programs/effect_catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::string programName = programNameOfHarness(argv[0]);
    const EffectProgram* effect = findEffectProgram(programName.c_str());
    if (effect == nullptr) {
        std::fprintf(stderr, "%s: no program named \"%s\"; the programs (programs/programs.txt): %s\n", argv[0],
                     programName.c_str(), VANTRY_PROGRAM_NAMES);
        return 2;
    }
    if (argc < 4 || std::strcmp(argv[1], "capture") != 0) {
        std::fprintf(stderr,
                     "usage: harness_<program>.exe capture <directory> <tick>...\nThe programs "
                     "(programs/programs.txt): %s. Run it in the folder that holds data/.\n",
                     VANTRY_PROGRAM_NAMES);
        return 2;
    }
    useEffectProgram(*effect);
    std::vector<unsigned long> ticks;
    for (int i = 3; i < argc; ++i) ticks.push_back(std::strtoul(argv[i], nullptr, 10));
    return captureFrames(argv[2], programName, ticks);
}
