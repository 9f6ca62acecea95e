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

// A module's table of functions, or why there is none.
template<class TModule> struct TModuleTable
{
    const TModule* Module = nullptr;
    std::string Error;
};

// Loads the module file and asks its entry (a function of type TEntry, returning const TModule*)
// for its table, which must be of this program's TModule::kVersion.
template<class TModule, class TEntry> TModuleTable<TModule> LoadModuleTable(const std::string& file, const char* entry)
{
    const TLoadedModule loaded = LoadModule(file, entry);
    if (!loaded.Entry)
        return { nullptr, loaded.Error };
    const TModule* const module = reinterpret_cast<TEntry>(loaded.Entry)();
    if (!module || module->Version != TModule::kVersion)
        return { nullptr, file + " is of another version of the program" };
    return { module, {} };
}

} // namespace ondrel
