// The GMime side of TMailParts, in the documents module.
#include "files/DocumentReaders.h"
#include "files/MailParts.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

namespace ondrel::documents {

namespace {

struct TUnref
{
    void operator()(void* object) const { g_object_unref(object); }
};
template<typename T> using TRef = std::unique_ptr<T, TUnref>;

void InitGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i]))
            return false;
    }
    return true;
}

class TMailReader
{
public:
    TMailReader(const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end, const TReaderError& error)
        : m_begin(begin), m_data(data), m_end(end), m_error(error), m_buffer(new char[TMailParts::kBlockSize])
    { }

    void Message(GMimeMessage* message, const std::string& prefix, int depth)
    {
        Headers(GMIME_OBJECT(message), prefix);
        int leaf = 0;
        if (GMimeObject* body = g_mime_message_get_mime_part(message))
            Walk(body, prefix, depth, leaf);
    }

private:
    void Headers(GMimeObject* object, const std::string& prefix)
    {
        GMimeHeaderList* const headers = g_mime_object_get_header_list(object);
        std::string text;
        const int count = headers ? g_mime_header_list_get_count(headers) : 0;
        for (int i = 0; i < count; ++i) {
            GMimeHeader* const header = g_mime_header_list_get_header_at(headers, i);
            const char* const name = g_mime_header_get_name(header);
            const char* const value = g_mime_header_get_value(header);
            text += name ? name : "";
            text += ": ";
            text += value ? value : "";
            text += '\n';
        }
        m_begin(prefix + "headers");
        for (std::size_t at = 0; at < text.size(); at += TMailParts::kBlockSize)
            m_data(std::string_view(text).substr(at, TMailParts::kBlockSize));
        m_end();
    }

    void Walk(GMimeObject* object, const std::string& prefix, int depth, int& leaf)
    {
        if (GMIME_IS_MULTIPART(object)) {
            if (depth >= TMailParts::kMaxDepth) {
                m_error(prefix + "part " + std::to_string(leaf + 1), "too deep: parts nested deeper are not read");
                return;
            }
            GMimeMultipart* const multipart = GMIME_MULTIPART(object);
            const int count = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < count; ++i)
                Walk(g_mime_multipart_get_part(multipart, i), prefix, depth + 1, leaf);
            return;
        }
        ++leaf;
        std::string name;
        if (GMIME_IS_PART(object)) {
            const char* const file = g_mime_part_get_filename(GMIME_PART(object));
            name = file && *file ? file : "part " + std::to_string(leaf);
        } else {
            name = "part " + std::to_string(leaf);
        }
        name.insert(0, prefix);
        if (GMIME_IS_MESSAGE_PART(object)) {
            GMimeMessage* const inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            if (!inner)
                return;
            if (depth >= TMailParts::kMaxDepth) {
                m_error(name, "too deep: messages nested deeper are not read");
                return;
            }
            Message(inner, name + "!", depth + 1);
        } else if (GMIME_IS_PART(object)) {
            Content(GMIME_PART(object), name);
        }
    }

    // The part's content decoded block by block: the transfer encoding undone, then a text
    // part's charset converted.
    void Content(GMimePart* part, const std::string& name)
    {
        GMimeDataWrapper* const content = g_mime_part_get_content(part);
        GMimeStream* const encoded = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
        m_begin(name);
        if (!encoded) {
            m_end();
            return;
        }
        g_mime_stream_reset(encoded);
        const TRef<GMimeStream> decoded(g_mime_stream_filter_new(encoded));
        switch (g_mime_data_wrapper_get_encoding(content)) {
        case GMIME_CONTENT_ENCODING_BASE64:
        case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        case GMIME_CONTENT_ENCODING_UUENCODE:
            if (GMimeFilter* const filter = g_mime_filter_basic_new(g_mime_data_wrapper_get_encoding(content), FALSE)) {
                g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded.get()), filter);
                g_object_unref(filter);
            }
            break;
        default:
            break;
        }
        GMimeContentType* const type = g_mime_object_get_content_type(GMIME_OBJECT(part));
        const char* const charset = type ? g_mime_content_type_get_parameter(type, "charset") : nullptr;
        if (charset && g_mime_content_type_is_type(type, "text", "*")) {
            const char* const canon = g_mime_charset_canon_name(charset);
            if (canon && !SameName(canon, "utf-8") && !SameName(canon, "us-ascii")) {
                // An unknown charset gives no filter: the bytes are read as they are.
                if (GMimeFilter* const filter = g_mime_filter_charset_new(canon, "UTF-8")) {
                    g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded.get()), filter);
                    g_object_unref(filter);
                }
            }
        }
        for (;;) {
            const ssize_t n = g_mime_stream_read(decoded.get(), m_buffer.get(), TMailParts::kBlockSize);
            if (n <= 0)
                break;
            m_data(std::string_view(m_buffer.get(), static_cast<std::size_t>(n)));
        }
        m_end();
    }

    const TReaderBegin& m_begin;
    const TReaderData& m_data;
    const TReaderEnd& m_end;
    const TReaderError& m_error;
    std::unique_ptr<char[]> m_buffer;
};

// A GMime stream over bytes that stay where they are: the array takes the pointer without copying
// and, as the stream does not own it, is released at the end without freeing the bytes (GMime
// only reads from a memory stream it parses).
class TBorrowedStream
{
public:
    explicit TBorrowedStream(std::string_view bytes)
        : m_array(g_byte_array_new_take(reinterpret_cast<guint8*>(const_cast<char*>(bytes.data())), bytes.size()))
        , m_stream(g_mime_stream_mem_new_with_byte_array(m_array))
    {
        g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(m_stream.get()), FALSE);
    }
    ~TBorrowedStream()
    {
        m_stream.reset();
        g_byte_array_free(m_array, FALSE);
    }
    TBorrowedStream(const TBorrowedStream&) = delete;
    TBorrowedStream& operator=(const TBorrowedStream&) = delete;
    GMimeStream* Get() const { return m_stream.get(); }

private:
    GByteArray* m_array;
    TRef<GMimeStream> m_stream;
};

// Where the message starting at begin ends: in an mbox, at the next line that starts with "From "
// (the line that GMime, too, takes for the next message's separator); otherwise at the end.
std::size_t MessageEnd(std::string_view bytes, std::size_t begin, bool mbox)
{
    if (!mbox)
        return bytes.size();
    for (std::size_t at = bytes.find('\n', begin); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
        if (bytes.compare(at + 1, 5, "From ") == 0)
            return at + 1;
    }
    return bytes.size();
}

// GMime builds the whole MIME structure of a message before any of it can be read, at about
// 2 KiB per part, while a part takes as few as five bytes of the message. Every part but the first
// starts at a line that starts with "--", so cutting a message before the line that could open
// one part more than kMaxParts bounds that structure without reading MIME here. npos: no cut.
std::size_t PartsCut(std::string_view message)
{
    std::size_t lines = 0;
    for (std::size_t at = message.find("\n--"); at != std::string_view::npos; at = message.find("\n--", at + 3)) {
        if (++lines > TMailParts::kMaxParts)
            return at + 1;
    }
    return std::string_view::npos;
}

// Reads one message, region (in an mbox, from its "From " line; followed: another message comes
// after it), named name ("message N" in an mbox, empty otherwise).
void ReadMessage(std::string_view region, bool followed, bool mbox, const std::string& name, TMailReader& reader,
    const TReaderError& error)
{
    // The empty line before the next message's "From " line belongs to the separator.
    if (followed) {
        if (region.size() >= 4 && region.substr(region.size() - 4) == "\r\n\r\n")
            region.remove_suffix(2);
        else if (region.size() >= 2 && region.substr(region.size() - 2) == "\n\n")
            region.remove_suffix(1);
    }
    const std::size_t cut = PartsCut(region);
    region = region.substr(0, cut);
    // GLib's byte arrays count in guint.
    if (region.size() > G_MAXUINT) {
        error(name, "too large: a message over 4 GiB is not read");
        return;
    }
    const TBorrowedStream stream(region);
    const TRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.Get()));
    // The parts' contents stay in the stream, read when they are handed on.
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    if (mbox)
        g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MBOX);
    const TRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) {
        error(name, "damaged: not a message that can be read");
        return;
    }
    reader.Message(message.get(), mbox ? name + "!" : std::string(), 0);
    if (cut != std::string_view::npos)
        error(name, "too many parts: those after the first " + std::to_string(TMailParts::kMaxParts) + " are not read");
}

std::string MessageName(bool mbox, int number)
{
    return mbox ? "message " + std::to_string(number) : std::string();
}

struct TCloseFd
{
    int Fd;
    ~TCloseFd() { ::close(Fd); }
};

} // namespace

void GMimeRead(std::string_view bytes, const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end,
    const TReaderError& error)
{
    InitGMime();
    TMailReader reader(begin, data, end, error);
    const bool mbox = bytes.substr(0, 5) == "From ";
    std::size_t at = 0;
    for (int number = 1; at < bytes.size() || number == 1; ++number) {
        const std::size_t messageEnd = MessageEnd(bytes, at, mbox);
        const std::string_view region = bytes.substr(at, messageEnd - at);
        at = messageEnd;
        ReadMessage(region, messageEnd < bytes.size(), mbox, MessageName(mbox, number), reader, error);
    }
}

void GMimeReadFile(const std::string& path, const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end,
    const TReaderError& error, std::size_t maxMessageBytes)
{
    InitGMime();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error({}, std::strerror(errno));
        return;
    }
    const TCloseFd closer { fd };
    TMailReader reader(begin, data, end, error);
    // The buffer holds the message being read from start on, at most maxMessageBytes of it and
    // one read more.
    // Reads grow with what is held, from 64 KiB for a small file to 1 MiB for a long message.
    constexpr std::size_t kMinRead = std::size_t { 64 } << 10;
    constexpr std::size_t kMaxRead = std::size_t { 1 } << 20;
    std::string buffer;
    std::size_t start = 0;
    bool atEnd = false;
    const auto more = [&] {
        buffer.erase(0, start);
        start = 0;
        const std::size_t had = buffer.size();
        const std::size_t want = std::clamp(had, kMinRead, kMaxRead);
        buffer.resize(had + want);
        ssize_t n;
        do
            n = ::read(fd, buffer.data() + had, want);
        while (n < 0 && errno == EINTR);
        buffer.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0)
            error({}, std::strerror(errno));
        atEnd = n <= 0;
    };
    while (buffer.size() < 5 && !atEnd)
        more();
    const bool mbox = std::string_view(buffer).substr(0, 5) == "From ";
    bool skipping = false; // the rest of a message over the limit, up to the next "From " line
    std::size_t searched = 0; // how far from start no separator was found
    for (int number = 1; start < buffer.size() || !atEnd || number == 1;) {
        const std::string_view held = std::string_view(buffer).substr(start);
        const std::size_t separator = mbox ? held.find("\nFrom ", searched) : std::string_view::npos;
        // A message longer than a read is searched once, not again from its start after each read.
        searched = separator == std::string_view::npos && held.size() > 6 ? held.size() - 6 : 0;
        if (skipping) {
            if (separator != std::string_view::npos) {
                start += separator + 1;
                searched = 0;
                skipping = false;
            } else if (atEnd) {
                break;
            } else {
                // Keep what could begin a separator cut by the read.
                start += held.size() > 5 ? held.size() - 5 : 0;
                searched = 0;
                more();
            }
            continue;
        }
        const bool over = held.size() > maxMessageBytes;
        if (separator == std::string_view::npos && !atEnd && !over) {
            more();
            continue;
        }
        const std::string name = MessageName(mbox, number++);
        if (separator != std::string_view::npos && separator + 1 <= maxMessageBytes) {
            ReadMessage(held.substr(0, separator + 1), true, mbox, name, reader, error);
            start += separator + 1;
            searched = 0;
        } else if (held.size() <= maxMessageBytes) {
            ReadMessage(held, false, mbox, name, reader, error);
            start = buffer.size();
            searched = 0;
        } else {
            ReadMessage(held.substr(0, maxMessageBytes), false, mbox, name, reader, error);
            error(name, "too large: what follows its first " + std::to_string(maxMessageBytes) + " bytes is not read");
            start += maxMessageBytes;
            searched = 0;
            skipping = true;
            if (!mbox)
                break;
        }
        if (start >= buffer.size() && atEnd)
            break;
    }
}

} // namespace ondrel::documents
