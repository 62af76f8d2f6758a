// Telling the user, once per process, that the driver could not compile or link a combiner program that the
// emulation generated: on standard error and in a message box, each with the driver's log. The quad that
// would have used the program then draws nothing instead of a wrong picture.
#pragma once

#include <string>

void reportCombinerProgramFailure(const std::string& log);
