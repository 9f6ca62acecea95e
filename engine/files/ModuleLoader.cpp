#include "files/ModuleLoader.h"

#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace ondrel {

namespace {

// The folder of the executable or shared object this code was linked into. dladdr names the main
// program by its argv[0], which may be a bare name found on PATH, so the kernel's name is taken
// for it instead.
std::string OwnFolder()
{
    Dl_info info {};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&OwnFolder), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return {};
    const char* const name = map && map->l_name && *map->l_name ? map->l_name : "/proc/self/exe";
    char resolved[PATH_MAX];
    if (!::realpath(name, resolved))
        return {};
    std::string path(resolved);
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::vector<std::string> ModuleFolders()
{
    if (const char* const dir = std::getenv("ONDREL_MODULE_DIR"); dir && *dir)
        return { dir };
    std::vector<std::string> folders;
    const std::string own = OwnFolder();
    if (own.empty())
        return folders;
    // ':'-separated paths relative to the binary's folder, from the installed program, the
    // installed Python package and the build tree's programs and package.
    const std::string_view paths = ONDREL_MODULE_PATHS;
    for (std::size_t at = 0; at <= paths.size();) {
        std::size_t colon = paths.find(':', at);
        if (colon == std::string_view::npos)
            colon = paths.size();
        if (colon > at)
            folders.push_back(own + "/" + std::string(paths.substr(at, colon - at)));
        at = colon + 1;
    }
    return folders;
}

} // namespace

TLoadedModule LoadModule(const std::string& file, const char* entry)
{
    const std::vector<std::string> folders = ModuleFolders();
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + file;
        struct stat status;
        if (::stat(path.c_str(), &status) != 0)
            continue;
        // Resolved at once, so that a module that does not fit fails here rather than mid-read;
        // local, so that its symbols never stand in for the program's.
        void* const handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* const why = ::dlerror();
            return { nullptr, why ? why : path + ": cannot be loaded" };
        }
        void* const function = ::dlsym(handle, entry);
        if (!function)
            return { nullptr, path + ": no " + entry };
        return { function, {} };
    }
    if (folders.empty())
        return { nullptr, file + " not found: the folder of the program is not known" };
    std::string message = file + " not found in";
    for (std::size_t i = 0; i < folders.size(); ++i)
        message += (i ? ", " : " ") + folders[i];
    return { nullptr, message };
}

} // namespace ondrel
