// Archives and compressed streams written in memory with libarchive's writer, for the tests of what
// scan reads inside them: no fixture files and nothing else to install.
#pragma once

#include <string>
#include <vector>

namespace ondrel::test {

struct Member
{
    std::string Path; // ending in '/': a folder
    std::string Data;
};

// format: "zip", "tar", or "raw" (a bare compressed stream of the one member's data); filter:
// "gzip", "bzip2", "xz", "zstd" or "". options (libarchive's option text) with a passphrase
// "secret" makes encrypted zip members.
std::string Write(const std::string& format, const std::string& filter, const std::vector<Member>& members,
    const char* options = nullptr);

// data as one compressed stream.
std::string Compress(const std::string& filter, const std::string& data);

// Archives libarchive reads but cannot write, and Debian has no free writer for, built here byte by
// byte from the formats' published layouts with their members stored (not compressed): an LHA
// archive of level-0 headers ("-lh0-"), a RAR archive of the 1.5-4.x layout (method 0x30), and one
// of the RAR 5.0 layout (compression version 0, stored).
std::string WriteLha(const std::vector<Member>& members);
std::string WriteRar(const std::vector<Member>& members);
std::string WriteRar5(const std::vector<Member>& members);

} // namespace ondrel::test
