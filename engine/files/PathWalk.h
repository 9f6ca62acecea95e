// The paths scan is given, walked into the files it reads: folders recursively in name order, one
// folder's names in memory at a time, so that the first file is read while the walk goes on.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace ondrel {

// One path to read, in the order the walk met it.
struct TWalkEntry
{
    std::string Path;
    bool Stdin = false; // "-": standard input
    std::string Error; // not empty: the path could not be looked at or listed; report it here
    std::uint64_t Size = 0;
    bool Regular = false;
};

// Walks paths lazily: Next() gives one entry at a time. A path named is taken as it is (followed when
// it is a link); below a folder, names matching an exclude glob (fnmatch, on the path below the
// folder given) are skipped, links are followed only with follow, and devices, sockets and pipes are
// left out: reading one could wait for ever. A folder that cannot be opened or listed to its end is
// an entry with Error; what it listed before is still walked.
class TPathWalk
{
public:
    TPathWalk(std::vector<std::string> paths, std::vector<std::string> excludes, bool follow);
    TPathWalk(const TPathWalk&) = delete;
    TPathWalk& operator=(const TPathWalk&) = delete;

    // The next entry; false once every path is walked.
    bool Next(TWalkEntry& entry);

private:
    struct TFolder
    {
        std::string Path;
        std::string Relative;
        std::vector<std::string> Names; // sorted, in reverse: the next name is the last
        std::pair<dev_t, ino_t> Id;
    };

    bool Excluded(const std::string& relative) const;
    // Lists a folder onto the stack; false (entry set to its error) when it cannot be read whole.
    bool Open(const std::string& path, const std::string& relative, std::pair<dev_t, ino_t> id, TWalkEntry& entry);

    std::vector<std::string> m_paths;
    std::size_t m_nextPath = 0;
    std::vector<std::string> m_excludes;
    bool m_follow;
    std::vector<TFolder> m_stack;
    // With follow a link may lead anywhere in the tree: each folder is read once.
    std::set<std::pair<dev_t, ino_t>> m_visited;
};

} // namespace ondrel
