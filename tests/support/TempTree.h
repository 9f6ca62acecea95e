// A folder of files made for one test or one fuzz round, and removed with all it holds at the end:
// the walk and the scan run are tested on real files, not on a model of a file system.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace ondrel::test {

class TempTree
{
public:
    // prefix: the new folder's path up to the six characters mkdtemp makes unique; by default in the
    // folder GoogleTest's TempDir() names too.
    explicit TempTree(const std::string& prefix = DefaultPrefix())
    {
        std::string pattern = prefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp " + pattern);
        m_path = pattern;
    }
    ~TempTree()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    void Folder(const std::string& name) const { ::mkdir(File(name).c_str(), 0755); }
    // The folders on the way are made as needed, so a table of relative paths is a whole tree.
    void Write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path path = File(name);
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        std::ofstream(path, std::ios::binary) << bytes;
    }

private:
    static std::string DefaultPrefix()
    {
        for (const char* variable : { "TEST_TMPDIR", "TMPDIR" }) {
            const char* folder = std::getenv(variable);
            if (folder != nullptr && *folder != '\0')
                return std::string(folder) + "/ondrel-";
        }
        return "/tmp/ondrel-";
    }

    std::string m_path;
};

} // namespace ondrel::test
