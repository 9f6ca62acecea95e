// The parts of an e-mail message or of an mbox of them, decoded with GMime, so that scan reads
// base64 and quoted-printable parts, other charsets and attachments as what they hold.
#pragma once

#include "files/ReaderCallbacks.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace ondrel {

class TMailParts
{
public:
    // Blocks handed to data() are at most this long.
    static constexpr std::size_t kBlockSize = std::size_t { 64 } << 10;
    // Multiparts and attached messages inside each other are read down to this depth; a deeper
    // one is not read and is reported through error().
    static constexpr int kMaxDepth = 16;
    // A message is read as far as its first this many parts (a message cut there, not a count of
    // what is found: GMime's memory for the structure grows with the parts).
    static constexpr std::size_t kMaxParts = 4096;
    // ReadFile holds at most this much of one message (mail servers refuse far smaller ones).
    static constexpr std::size_t kMaxMessageBytes = std::size_t { 128 } << 20;

    // Whether a stream starting with head is a message or an mbox: a first line "From sender ..."
    // followed by a header line, or a block of header lines up to an empty line (or the end of
    // head; at least two lines when the block ends in head) among which is a field only mail has (Received,
    // MIME-Version, Return-Path, Message-ID, Delivered-To, DKIM-Signature, ARC-Seal ...) or two that mail has most
    // (From, To, Subject, Date, Cc, Reply-To, Content-Type), spelt as mail programs spell them. HTTP headers, a log
    // with a "From:" line among others, a configuration file of "from: ..." lines stay plain.
    static bool IsMail(std::string_view head);

    // Reads the message (or, when it starts with a "From " line, the mbox) in bytes and hands on,
    // for each message in order:
    //   - "headers": the message's header lines as "Name: value", values decoded (encoded words
    //     and folding undone);
    //   - each leaf part, named by its file name ("invoice.pdf") or else "part N" (N counting the
    //     leaves of the message from 1): its content with the transfer encoding undone (base64,
    //     quoted-printable with soft line breaks joined, uuencode), and a text part's charset
    //     converted to UTF-8; an attachment's bytes as they are, for the caller to look inside;
    //   - an attached message (message/rfc822) as a message of its own under its part's name:
    //     "part 2!headers", "part 2!invoice.pdf".
    // In an mbox every name starts with "message N!" (N from 1). Boundaries, part headers and other
    // structure are never handed on. A message GMime cannot read gives error(name-or-empty,
    // "damaged: ..."), and the next message of an mbox is read. A message with more than kMaxParts
    // parts is read up to the line that could start one more, then error(name-or-empty, "too
    // many parts: ...").
    // Names come from the data as they are (attachment file names in any bytes): the printer
    // escapes them.
    // Memory: bytes are read where they are (not copied), blocks are decoded kBlockSize at a time;
    // GMime holds the MIME structure of one message at a time (about 2 KiB per part, without the
    // parts' contents), so at most kMaxParts of them, and the message's headers. An exception
    // thrown by a callback propagates (everything is released), so a callback can stop the
    // reading. Safe to call from several threads at once.
    static void Read(std::string_view bytes, const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end,
        const TReaderError& error);
    // The same for the file at path, read message by message: the file is never held whole, only
    // the message being read, up to kMaxMessageBytes of it; what follows in a longer message is
    // not read (error(name-or-empty, "too large: ...")), and the next message of an mbox is.
    // A file that cannot be opened or read gives error("", the system's message). maxMessageBytes
    // is for tests.
    static void ReadFile(const std::string& path, const TReaderBegin& begin, const TReaderData& data,
        const TReaderEnd& end, const TReaderError& error, std::size_t maxMessageBytes = kMaxMessageBytes);
};

} // namespace ondrel
