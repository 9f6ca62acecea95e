// Loads the program's own modules (the document readers, the git reader) the first time they are
// needed, so that a run that reads only plain text never maps their libraries.
#pragma once

#include <string>

namespace ondrel {

struct TLoadedModule
{
    void* Entry = nullptr; // the module's entry, or nullptr when it could not be loaded
    std::string Error; // why not, when Entry is nullptr
};

// Finds the module file (as "ondrel-documents.so") and returns its entry function. Where: in
// ONDREL_MODULE_DIR alone when that is set (tests), otherwise at each of the paths, fixed when the
// program is configured, that lead from the folder of the binary holding this code (the program,
// or the Python extension) to where the modules are installed or built. The module stays loaded
// for the rest of the run. Each call looks again: callers keep the answer once.
TLoadedModule LoadModule(const std::string& file, const char* entry);

} // namespace ondrel
