#include "files/DocumentModule.h"

#include "files/ModuleLoader.h"

namespace ondrel {

const TDocumentModule* DocumentModule(std::string& error)
{
    // Loaded by the first reader that needs it; the others wait for it here.
    static const TModuleTable<TDocumentModule> load
        = LoadModuleTable<TDocumentModule, TDocumentModuleEntry>(kDocumentModuleFile, kDocumentModuleEntry);
    if (!load.Module)
        error = load.Error;
    return load.Module;
}

} // namespace ondrel
