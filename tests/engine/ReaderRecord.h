// What the document readers' tests share: a record of the streams and errors a reader handed on,
// checked for begin/end pairs as it goes, a scratch folder, and fixtures written by a Python script
// (reportlab, email, sqlite3), as the tools a user has would write them.
#pragma once

#include "files/ReaderCallbacks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ondrel::test {

struct ReaderRecord
{
    std::vector<std::pair<std::string, std::string>> Streams;
    std::vector<std::pair<std::string, std::string>> Errors;
    std::size_t LargestBlock = 0;
    bool Open = false;

    TReaderBegin Begin()
    {
        return [this](const std::string& name) {
            EXPECT_FALSE(Open) << "begin of " << name << " inside another stream";
            Open = true;
            Streams.emplace_back(name, std::string());
        };
    }
    TReaderData Data()
    {
        return [this](std::string_view block) {
            EXPECT_TRUE(Open);
            EXPECT_FALSE(block.empty());
            LargestBlock = std::max(LargestBlock, block.size());
            Streams.back().second.append(block);
        };
    }
    TReaderEnd End()
    {
        return [this] {
            EXPECT_TRUE(Open);
            Open = false;
        };
    }
    TReaderError Error()
    {
        return [this](const std::string& name, const std::string& message) {
            EXPECT_FALSE(Open) << "error inside a stream";
            EXPECT_FALSE(message.empty());
            Errors.emplace_back(name, message);
        };
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& stream : Streams)
            names.push_back(stream.first);
        return names;
    }
    std::string DataOf(const std::string& name) const
    {
        for (const auto& stream : Streams)
            if (stream.first == name)
                return stream.second;
        ADD_FAILURE() << "no stream " << name;
        return {};
    }
    // All the text handed on, stream after stream.
    std::string All() const
    {
        std::string all;
        for (const auto& stream : Streams)
            all += stream.second + "\n";
        return all;
    }
};

// Runs read (which returns a record) once alone, then on four threads at once several times each:
// scan reads one file per worker, so the library's shared state must hold up. Every read must give
// what the first did.
template<typename Read> void ExpectSameOnThreads(const Read& read)
{
    const ReaderRecord first = read();
    std::vector<std::thread> threads;
    std::atomic<int> different { 0 };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 8; ++i) {
                const ReaderRecord again = read();
                if (again.Streams != first.Streams || again.Errors != first.Errors)
                    ++different;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(different.load(), 0);
}

// A folder of its own for one test, removed with everything in it at the end.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ondrel-readers-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~ScratchFolder() { std::filesystem::remove_all(m_path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs script with python3 in folder (its working directory); true when it succeeded. The
// system's python3 first: the Debian packages (reportlab) are installed for it, not for one that
// a version manager puts first on the path.
inline bool RunPython(const ScratchFolder& folder, const std::string& script)
{
    WriteBytes(folder / "make.py", script);
    const char* const python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string command = "cd '" + folder.Path().string() + "' && " + python + " make.py >make.log 2>&1";
    const bool ok = std::system(command.c_str()) == 0;
    if (!ok)
        ADD_FAILURE() << "python3 failed:\n" << ReadBytes(folder / "make.log");
    return ok;
}

} // namespace ondrel::test
