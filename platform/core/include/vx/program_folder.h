// The program folder: where settings and data files live beside the programs.
#pragma once

#include <string>

namespace vx {

// The folder of the running executable with a trailing '/', or $VEXA_HOME (a trailing '/' is
// added) when that is set and not empty. Client and player resolve the same folder.
std::string ProgramFolder();
// The same appended to out, whose room is reused (paths made on hot paths).
void AppendProgramFolder(std::string& out);

// Folder of the executable itself, ignoring VEXA_HOME.
std::string ExecutableFolder();

}  // namespace vx
