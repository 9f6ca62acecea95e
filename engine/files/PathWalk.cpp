/*
 * Turns the given paths into single entries by a depth-first walk whose place is kept in a stack
 * of folders between calls. Next() takes one name off the top folder and hands it out, drops it or
 * has Open() push it as the new top; a further given path is taken only when the stack is empty.
 * Open() reports through the same entry, so its false makes Next() return true: there is an error
 * to hand out.
 */
#include "files/PathWalk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace ondrel {

TPathWalk::TPathWalk(std::vector<std::string> paths, std::vector<std::string> excludes, bool follow)
    : m_paths(std::move(paths)), m_excludes(std::move(excludes)), m_follow(follow)
{ }

bool TPathWalk::Excluded(const std::string& relative) const
{
    // Without FNM_PATHNAME a "*" also matches "/": "*.o" drops "src/a.o", while a plain "build"
    // drops only "build" at the top, not "src/build".
    return std::any_of(m_excludes.begin(), m_excludes.end(),
        [&](const std::string& glob) { return ::fnmatch(glob.c_str(), relative.c_str(), 0) == 0; });
}

bool TPathWalk::Open(
    const std::string& path, const std::string& relative, std::pair<dev_t, ino_t> id, TWalkEntry& entry)
{
    // A link back up the tree would be walked for ever; with follow, any folder met twice is skipped.
    const bool onStack
        = std::any_of(m_stack.begin(), m_stack.end(), [&](const TFolder& folder) { return folder.Id == id; });
    // True with nothing pushed makes Next() go on to the following name. The id is recorded before
    // opendir, so with follow a folder that fails to open is reported once.
    if (onStack || (m_follow && !m_visited.insert(id).second))
        return true;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        entry = { path, false, std::strerror(errno), 0, false };
        return false;
    }
    TFolder folder { path, relative, {}, id };
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared before the
        // call tells them apart.
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) {
            error = errno;
            break;
        }
        const std::string_view name = item->d_name;
        if (name != "." && name != "..")
            folder.Names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(folder.Names.begin(), folder.Names.end(), std::greater<>());
    folder.Names.shrink_to_fit();
    m_stack.push_back(std::move(folder));
    if (error != 0) {
        // A listing cut short is no short folder: say so, and walk what it gave.
        entry = { path, false, std::strerror(error), 0, false };
        return false;
    }
    return true;
}

bool TPathWalk::Next(TWalkEntry& entry)
{
    for (;;) {
        if (m_stack.empty()) {
            if (m_nextPath == m_paths.size())
                return false;
            const std::string& path = m_paths[m_nextPath++];
            if (path == "-") {
                entry = { path, true, {}, 0, false };
                return true;
            }
            struct stat info
            {
            };
            // A path named on the command line is followed even when it is a link, as grep -r does.
            if (::stat(path.c_str(), &info) != 0) {
                entry = { path, false, std::strerror(errno), 0, false };
                return true;
            }
            if (!S_ISDIR(info.st_mode)) {
                entry = { path, false, {}, static_cast<std::uint64_t>(info.st_size), S_ISREG(info.st_mode) };
                return true;
            }
            // Forgotten for each given path, so a folder given twice is walked twice.
            m_visited.clear();
            if (!Open(path, std::string(), { info.st_dev, info.st_ino }, entry))
                return true;
            continue;
        }
        TFolder& folder = m_stack.back();
        if (folder.Names.empty()) {
            m_stack.pop_back();
            continue;
        }
        // Taken off before Open(), whose push may move the stack's folders and leave this
        // reference dangling.
        const std::string name = std::move(folder.Names.back());
        folder.Names.pop_back();
        const std::string path = folder.Path.back() == '/' ? folder.Path + name : folder.Path + "/" + name;
        std::string relative = folder.Relative.empty() ? name : folder.Relative + "/" + name;
        // Tested before lstat, so an excluded folder is never opened and an excluded name cannot
        // give an error.
        if (Excluded(relative))
            continue;
        struct stat info
        {
        };
        if (::lstat(path.c_str(), &info) != 0) {
            entry = { path, false, std::strerror(errno), 0, false };
            return true;
        }
        if (S_ISLNK(info.st_mode)) {
            if (!m_follow)
                continue;
            // Replaces the link's own status, so type, size and id below are those of its target.
            if (::stat(path.c_str(), &info) != 0) {
                entry = { path, false, std::strerror(errno), 0, false };
                return true;
            }
        }
        if (S_ISDIR(info.st_mode)) {
            if (!Open(path, relative, { info.st_dev, info.st_ino }, entry))
                return true;
        } else if (S_ISREG(info.st_mode)) {
            entry = { path, false, {}, static_cast<std::uint64_t>(info.st_size), true };
            return true;
        }
    }
}

} // namespace ondrel
