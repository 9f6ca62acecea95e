#include "files/MailParts.h"

#include "files/DocumentModule.h"

namespace ondrel {

namespace {

bool IsFieldName(std::string_view name)
{
    if (name.empty())
        return false;
    for (const char c : name) {
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

// How strongly a field name says mail: 2 for fields that only mail has (its transport, its
// identity and signatures), 1 for those that other "Name: value" text shares now and then, 0 for
// any other. Names as mail programs write them: a lowercase "from:" and "to:" is more often a
// configuration file than a message.
int MailFieldWeight(std::string_view name)
{
    for (const std::string_view field : { "Received", "MIME-Version", "Mime-Version", "Return-Path", "Message-ID",
             "Message-Id", "Delivered-To", "DKIM-Signature", "ARC-Seal", "Authentication-Results", "X-Mailer" }) {
        if (name == field)
            return 2;
    }
    for (const std::string_view field : { "From", "To", "Cc", "Subject", "Date", "Reply-To", "Content-Type" }) {
        if (name == field)
            return 1;
    }
    return 0;
}

// Whether line is "Name: ..." with a field name of printable ASCII; name receives the name.
bool IsHeaderLine(std::string_view line, std::string_view& name)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    name = line.substr(0, colon);
    return IsFieldName(name);
}

} // namespace

bool TMailParts::IsMail(std::string_view head)
{
    std::size_t at = 0;
    const auto nextLine = [&](std::string_view& line) {
        if (at >= head.size())
            return false;
        std::size_t eol = head.find('\n', at);
        const bool complete = eol != std::string_view::npos;
        if (!complete)
            eol = head.size();
        line = head.substr(at, eol - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        at = eol + 1;
        return true;
    };
    std::string_view line;
    std::string_view name;
    if (head.substr(0, 5) == "From ") {
        // An mbox's separator, "From sender date", then the first message's header.
        nextLine(line);
        if (line.size() < 7 || line[5] == ' ' || line.find(' ', 5) == std::string_view::npos || at >= head.size())
            return false;
        return nextLine(line) && IsHeaderLine(line, name);
    }
    int fields = 0;
    int weight = 0;
    bool ended = false; // by an empty line, rather than by the end of head
    while (nextLine(line)) {
        if (line.empty()) {
            ended = true;
            break;
        }
        if (line[0] == ' ' || line[0] == '\t') {
            if (fields == 0)
                return false;
            continue;
        }
        if (!IsHeaderLine(line, name)) {
            // A line cut off by the end of head may be a header line not yet complete.
            if (at > head.size() && fields > 0)
                break;
            return false;
        }
        ++fields;
        weight += MailFieldWeight(name);
    }
    // One field alone says mail only when it is a long one that fills the head (a signature).
    return weight >= 2 && (fields >= 2 || !ended);
}

void TMailParts::Read(std::string_view bytes, const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end,
    const TReaderError& error)
{
    std::string why;
    if (const TDocumentModule* const module = DocumentModule(why))
        module->MailRead(bytes, begin, data, end, error);
    else
        error({}, "cannot read mail: " + why);
}

void TMailParts::ReadFile(const std::string& path, const TReaderBegin& begin, const TReaderData& data,
    const TReaderEnd& end, const TReaderError& error, std::size_t maxMessageBytes)
{
    std::string why;
    if (const TDocumentModule* const module = DocumentModule(why))
        module->MailReadFile(path, begin, data, end, error, maxMessageBytes);
    else
        error({}, "cannot read mail: " + why);
}

} // namespace ondrel
