// What the document readers' fuzzers check of every read: each begin closed by one end, no data
// outside a stream, no empty or oversized block, no error inside a stream or without a message, and
// the reader's module in place.
#pragma once

#include "files/ReaderCallbacks.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace ondrel::fuzz {

class TReaderCheck
{
public:
    TReaderCheck(const char* fuzzer, std::size_t blockSize) : m_fuzzer(fuzzer), m_blockSize(blockSize) { }

    TReaderBegin Begin()
    {
        return [this](const std::string&) {
            if (m_open)
                Fail("a begin inside a stream");
            m_open = true;
            ++m_streams;
        };
    }
    TReaderData Data()
    {
        return [this](std::string_view block) {
            if (!m_open)
                Fail("data outside a stream");
            if (block.empty() || block.size() > m_blockSize)
                Fail("an empty or oversized block");
        };
    }
    TReaderEnd End()
    {
        return [this] {
            if (!m_open)
                Fail("an end without a begin");
            m_open = false;
        };
    }
    TReaderError Error()
    {
        return [this](const std::string&, const std::string& message) {
            if (m_open)
                Fail("an error inside a stream");
            if (message.empty())
                Fail("an error without a message");
            // The PDF and mail readers are a module loaded at the first read: without it every
            // input would be one error and nothing fuzzed.
            if (message.rfind("cannot read ", 0) == 0)
                Fail(message.c_str());
        };
    }
    void Finish() const
    {
        if (m_open)
            Fail("a stream left open");
    }
    int Streams() const { return m_streams; }

    [[noreturn]] void Fail(const char* what) const
    {
        std::fprintf(stderr, "%s: %s\n", m_fuzzer, what);
        std::abort();
    }

private:
    const char* m_fuzzer;
    std::size_t m_blockSize;
    bool m_open = false;
    int m_streams = 0;
};

} // namespace ondrel::fuzz
