#include "files/DocumentModule.h"

#include "files/ModuleLoader.h"

namespace ondrel {

namespace {

struct TDocumentModuleLoad
{
    const TDocumentModule* Module = nullptr;
    std::string Error;
};

TDocumentModuleLoad LoadDocumentModule()
{
    const TLoadedModule loaded = LoadModule(kDocumentModuleFile, kDocumentModuleEntry);
    if (!loaded.Entry)
        return { nullptr, loaded.Error };
    const TDocumentModule* const module = reinterpret_cast<TDocumentModuleEntry>(loaded.Entry)();
    if (!module || module->Version != TDocumentModule::kVersion)
        return { nullptr, std::string(kDocumentModuleFile) + " is of another version of the program" };
    return { module, {} };
}

} // namespace

const TDocumentModule* DocumentModule(std::string& error)
{
    // Loaded by the first reader that needs it; the others wait for it here.
    static const TDocumentModuleLoad load = LoadDocumentModule();
    if (!load.Module)
        error = load.Error;
    return load.Module;
}

} // namespace ondrel
