/*
 * Keeps a list of accepted findings as keyed hashes of card number and path, so the file written
 * from it shows no full number. Add fills the list, Text writes it as JSON, and Parse checks such
 * a file strictly and builds the list again. The constructor derives a key id from the key; Parse
 * compares it with the file's, and Contains finds nothing when the two differ. The hashes alone
 * answer lookups, while the full entries are there to be written out, so both are filled together.
 */
#include "cards/ScanBaseline.h"

#include <nlohmann/json.hpp>

#include <sodium.h>

#include <algorithm>

namespace ondrel {

namespace {

using TJson = nlohmann::json;

// What the key id is the hash of: a file written under another key has another id, and the id
// tells nothing about the key.
constexpr std::string_view kKeyIdText = "ondrel scan baseline key id";

// Gives 64 lower-case hex digits. Without a second part no zero byte is added; with one it is
// added even when second is empty, so the key id's message, which holds no zero byte, can never
// equal an entry's.
std::string HmacHex(std::string_view key, std::string_view first, std::string_view second, bool withSecond)
{
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(first.data()), first.size());
    if (withSecond) {
        // The zero byte keeps "41..1" + "x" apart from "41..1x" + "": digits never hold one.
        const unsigned char separator = 0;
        crypto_auth_hmacsha256_update(&state, &separator, 1);
        crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(second.data()), second.size());
    }
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_final(&state, mac);
    // The state is derived from the key, so it is wiped with a call the compiler may not drop, as
    // it could a plain memset of a dying variable.
    sodium_memzero(&state, sizeof state);
    // 32 bytes make 64 digits, and one more place holds the closing zero that the conversion to a
    // string relies on.
    char hex[crypto_auth_hmacsha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
    return hex;
}

// Makes the hash independent of layout: "4111-1111" and "4111 1111" both become "41111111".
std::string Digits(std::string_view number)
{
    std::string digits;
    digits.reserve(number.size());
    for (const char c : number) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    return digits;
}

// Upper case is refused because hashes are compared as text and HmacHex writes lower case: an
// "AB.." would be read but never match.
bool IsLowerHex(const std::string& text, std::size_t length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

bool IsDigits(const std::string& text, std::size_t length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads the parsed file, naming the entry of whatever is wrong.
class TBaselineReader
{
public:
    // Keeps a view only, so the name must outlive the reader.
    explicit TBaselineReader(std::string_view fileName) : m_fileName(fileName) { }

    // Never returns, which is why the checks below can go on to use an iterator right after
    // testing it, without an else.
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw EScanBaselineError(std::string(m_fileName) + ": " + what);
    }

    // where is put before the message: empty for the root, "entry 3: " for the third entry.
    void CheckFields(const TJson& object, std::initializer_list<std::string_view> known, const std::string& where) const
    {
        for (const auto& item : object.items()) {
            if (std::find(known.begin(), known.end(), item.key()) == known.end())
                Fail(where + "unknown field \"" + item.key() + "\"");
        }
    }

    // The reference points into object, so it holds only as long as the parsed document does.
    const std::string& String(const TJson& object, const char* field, const std::string& where) const
    {
        const auto found = object.find(field);
        if (found == object.end())
            Fail(where + "no \"" + field + "\"");
        if (!found->is_string())
            Fail(where + "\"" + field + "\" must be a string");
        return found->get_ref<const std::string&>();
    }

private:
    std::string_view m_fileName;
};

} // namespace

TScanBaseline::TScanBaseline(std::string_view key)
{
    // HMAC itself accepts an empty key, so nothing further down would catch it.
    if (key.empty())
        throw EScanBaselineError("the key is empty");
    // Returns 1 when the library is already initialised, so only a negative result is a failure
    // and each new baseline may call it.
    if (sodium_init() < 0)
        throw EScanBaselineError("libsodium cannot be initialised");
    m_key = key;
    m_keyId = HmacHex(m_key, kKeyIdText, {}, false);
}

// Takes off at most one line end, LF before CR: "k\r\n" gives "k", but "k\n\n" keeps one LF as
// part of the key. The result is a view into bytes.
std::string_view TScanBaseline::KeyFileKey(std::string_view bytes)
{
    if (bytes.size() >= 1 && bytes.back() == '\n')
        bytes.remove_suffix(1);
    if (bytes.size() >= 1 && bytes.back() == '\r')
        bytes.remove_suffix(1);
    return bytes;
}

// The path goes in byte for byte, so the same number under another path, or after a rename, has
// another hash.
std::string TScanBaseline::Hmac(std::string_view number, std::string_view path) const
{
    return HmacHex(m_key, Digits(number), path, true);
}

// Under another key no hash could match, so the number is not even hashed.
bool TScanBaseline::Contains(std::string_view number, std::string_view path) const
{
    return m_keyMatches && m_hmacs.count(Hmac(number, path));
}

void TScanBaseline::Add(std::string_view number, std::string_view path, std::string_view brand)
{
    const std::string digits = Digits(number);
    // Guards the substr below, where size() - 4 would wrap around on a shorter number.
    if (digits.size() < 4)
        throw EScanBaselineError("a card number has at least 4 digits");
    TBaselineEntry entry { HmacHex(m_key, digits, path, true), std::string(path), std::string(brand),
        digits.substr(digits.size() - 4) };
    // The hash is copied before the entry is moved from; the other way round an empty string could
    // be stored.
    m_hmacs.insert(entry.Hmac);
    m_entries.insert(std::move(entry));
}

std::string TScanBaseline::Text() const
{
    TJson entries = TJson::array();
    for (const TBaselineEntry& entry : m_entries) {
        entries.push_back(
            { { "hmac", entry.Hmac }, { "path", entry.Path }, { "brand", entry.Brand }, { "last4", entry.Last4 } });
    }
    // The library sorts an object's keys, so the file has "entries" first and "version" last,
    // whatever the order here.
    const TJson root = { { "version", kVersion }, { "key_id", m_keyId }, { "entries", std::move(entries) } };
    // A path that is not UTF-8 is written with U+FFFD in its place: the path is there for a
    // reader, the hash holds the real one.
    return root.dump(2, ' ', false, TJson::error_handler_t::replace) + "\n";
}

TScanBaseline TScanBaseline::Parse(std::string_view text, std::string_view fileName, std::string_view key)
{
    // Checks the key first: a bad one fails before the text is looked at.
    TScanBaseline baseline(key);
    TBaselineReader reader(fileName);
    TJson root;
    try {
        root = TJson::parse(text.begin(), text.end());
    } catch (const TJson::parse_error& error) {
        // Where, not the parser's own words: those quote the file's bytes.
        const std::size_t end = std::min<std::size_t>(error.byte ? error.byte - 1 : 0, text.size());
        // error.byte counts from 1, so the bytes before it are searched: with byte 8, the LFs
        // among the first 7, plus one, give the line.
        const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n');
        reader.Fail("line " + std::to_string(line) + ": not valid JSON");
    } catch (const TJson::exception&) {
        // A number too large for any type ("1e999"): only the parser's own words say where.
        reader.Fail("not valid JSON (a number out of range)");
    }
    if (!root.is_object())
        reader.Fail("a baseline is an object with \"version\", \"key_id\" and \"entries\"");
    reader.CheckFields(root, { "version", "key_id", "entries" }, "");
    const auto version = root.find("version");
    if (version == root.end())
        reader.Fail("no \"version\"");
    // A version written as 1.0 is a floating-point number to the parser and is refused even if its
    // value fits.
    if (!version->is_number_integer() || version->get<std::int64_t>() != kVersion)
        reader.Fail("version " + version->dump() + " is not one this program reads (it reads "
            + std::to_string(kVersion) + ")");
    const std::string& keyId = reader.String(root, "key_id", "");
    if (!IsLowerHex(keyId, 64))
        reader.Fail("\"key_id\" must be 64 hex digits");
    // Another key is no error here: the entries are still checked and kept, and only Contains is
    // affected.
    baseline.m_keyMatches = keyId == baseline.m_keyId;
    const auto entries = root.find("entries");
    if (entries == root.end())
        reader.Fail("no \"entries\"");
    if (!entries->is_array())
        reader.Fail("\"entries\" must be a list");
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const TJson& item = (*entries)[i];
        const std::string where = "entry " + std::to_string(i + 1) + ": ";
        if (!item.is_object())
            reader.Fail(where + "an entry is an object with \"hmac\", \"path\", \"brand\" and \"last4\"");
        reader.CheckFields(item, { "hmac", "path", "brand", "last4" }, where);
        // A braced list is evaluated from left to right, so with several fields missing the
        // message names the first in this order.
        TBaselineEntry entry { reader.String(item, "hmac", where), reader.String(item, "path", where),
            reader.String(item, "brand", where), reader.String(item, "last4", where) };
        // Only the form can be checked, since the file holds no full number to compute the hash
        // from.
        if (!IsLowerHex(entry.Hmac, 64))
            reader.Fail(where + "\"hmac\" must be 64 hex digits");
        if (!IsDigits(entry.Last4, 4))
            reader.Fail(where + "\"last4\" must be 4 digits");
        baseline.m_hmacs.insert(entry.Hmac);
        baseline.m_entries.insert(std::move(entry));
    }
    return baseline;
}

} // namespace ondrel
