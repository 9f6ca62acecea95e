// mask's run: reads one input as scan reads it and writes it back with every number scan would report
// masked, in the input's own encoding; an input it could not write back as it came is refused.
#pragma once

#include "cards/CardMasker.h"
#include "files/LineReader.h"
#include "files/Utf16Decoder.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ondrel {

// An input mask will not copy: compressed, an archive or a document. Nothing has been written when
// it is raised. what() is the whole message and names the kind.
class EMaskRefused : public EInputError
{
public:
    using EInputError::EInputError;
};

// Masks UTF-16 text (what follows its byte-order mark) in UTF-16. The numbers are found in its UTF-8,
// as scan reads it; a hidden digit's code unit becomes the code unit of '*', and every other byte
// stays as it came, broken surrogates and an odd last byte too. Blocks may be cut anywhere, also
// inside a code unit or a surrogate pair. Holds back only the bytes from the first digit whose fate
// the masker has not settled.
class TUtf16Masker
{
public:
    TUtf16Masker(bool bigEndian, TMaskKeep keep, const TBrandTable& table = TBrandTable::Builtin());

    // Appends to out the bytes of the stream that are settled.
    void Feed(std::string_view block, std::string& out);
    // The stream has ended: appends the rest.
    void Finish(std::string& out);

private:
    void Apply(const std::string& masked);
    void Release(std::string& out, bool all);
    std::size_t NextDigitUnit(std::size_t from) const;

    bool m_bigEndian;
    TUtf16Decoder m_decoder;
    TCardMasker m_masker;
    // The UTF-8 given to the masker and not yet given back, from m_decodedDone on: the masker gives
    // back the same number of bytes, a hidden digit as '*', so byte by byte the two say which digits
    // were hidden.
    std::string m_decoded;
    std::size_t m_decodedDone = 0;
    // The UTF-16 bytes not yet written, starting at a code unit; a digit's code unit is the same
    // digit's byte in the UTF-8, so the n-th digit unit here is the n-th digit there.
    std::string m_raw;
    std::size_t m_rawNext = 0; // where the next digit the masker has not given back is looked for
    std::string m_utf8;
    std::string m_masked;
};

// Text held in memory masked into memory made for it, out having room for text.size() bytes: out
// then holds what TCardMasker writes for the same stream, which is as long as the text (a hidden
// digit becomes '*'). Each byte is copied once, straight to where it stays, and nothing is held
// back, so a caller that makes its result once (a Python str) spends no second copy. Works a step
// at a time, so that a caller may look at a stop request between steps.
class TMemoryMasker
{
public:
    TMemoryMasker(std::string_view text, char* out, TMaskKeep keep, const TBrandTable& table = TBrandTable::Builtin());

    // Masks up to bytes more of the text; false once all of it is masked.
    bool Step(std::size_t bytes);

private:
    void Hide(const TCardFinding& finding);

    std::string_view m_text;
    char* m_out;
    TMaskKeep m_keep;
    TCardScanner m_scanner;
    std::size_t m_done = 0;
    bool m_finished = false;
    std::string m_masked;
};

// One input being masked: a descriptor (a file, a pipe or a terminal), named in messages by name.
// Stop requests (TStopRequest) are looked at in every wait; a stop raises EStopped.
class TMaskRun
{
public:
    using WriteFunction = std::function<void(std::string_view bytes)>;

    // How long a pipe that has sent something but not enough to tell its kind may pause before the
    // kind is told from what came: an endless pipe's first line must not wait for more.
    static constexpr int kPauseMilliseconds = 100;

    TMaskRun(int fd, std::string name, TMaskKeep keep, const TBrandTable& table = TBrandTable::Builtin());

    // Reads the first bytes and tells what the input is. Raises EMaskRefused for an input that
    // cannot be written back, EInputError for a failed read, EStopped.
    void Start();
    // Copies the input to its end through write, numbers masked; write is called only after Start
    // has accepted the input. Raises EInputError for a failed read and EStopped when a stop was
    // requested, leaving unwritten the bytes a number cut by the stop may still be in.
    void Run(const WriteFunction& write);

private:
    std::size_t Read(char* buffer, std::size_t size);

    int m_fd;
    std::string m_name;
    TMaskKeep m_keep;
    const TBrandTable& m_table;
    std::string m_head;
    bool m_utf16 = false;
    bool m_bigEndian = false;
    bool m_ended = false; // the input's end has been read
};

} // namespace ondrel
