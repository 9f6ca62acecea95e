// The findings scan has already been told about: kept as keyed hashes of number and path, so that
// the file can sit in a repository and be shared without holding a number, and so that an entry
// stays valid when lines move or are reformatted.
#pragma once

#include <compare>
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

// A baseline file that cannot be read, or a key that cannot be used; the message names the file
// where there is one: "base.json: entry 3: \"last4\" must be 4 digits".
class EScanBaselineError : public std::exception
{
public:
    explicit EScanBaselineError(std::string message) : m_message(std::move(message)) { }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// What a reader of the file sees of a finding: never the number nor its first digits.
struct TBaselineEntry
{
    std::string Hmac; // HMAC-SHA-256 of the number's digits, a zero byte and the path; 64 hex digits
    std::string Path;
    std::string Brand;
    std::string Last4;

    auto operator<=>(const TBaselineEntry&) const = default;
};

class TScanBaseline
{
public:
    static constexpr int kVersion = 1;

    // key: the bytes of a key file or of ONDREL_SCAN_KEY's value, whatever the caller took. Raises
    // EScanBaselineError for an empty key.
    explicit TScanBaseline(std::string_view key);

    // A key file's bytes without the one line end an editor or `echo` leaves after the key, so
    // that the file and ONDREL_SCAN_KEY holding the same key agree.
    static std::string_view KeyFileKey(std::string_view bytes);

    // Reads a baseline file's text under key; fileName only goes into the messages. Raises
    // EScanBaselineError for anything but a whole, well-formed file of this version. A file written
    // under another key is read all the same (see KeyMatches): none of its entries matches.
    static TScanBaseline Parse(std::string_view text, std::string_view fileName, std::string_view key);

    // False when the file was written under another key, which the caller should say: with it,
    // the baseline suppresses nothing.
    bool KeyMatches() const { return m_keyMatches; }

    // Is the number (its digits; anything else in it is left out, so "4111 1111 ..." is the same
    // number) at path in the baseline?
    bool Contains(std::string_view number, std::string_view path) const;

    // Adds the number at path (brand as the scanner names it). Adding it twice keeps one entry.
    // Raises EScanBaselineError for a number of fewer than 4 digits.
    void Add(std::string_view number, std::string_view path, std::string_view brand);

    // The file's text: entries sorted by path, then hash, so that the same findings make the same
    // bytes. Parse reads it back.
    std::string Text() const;

    const std::set<TBaselineEntry>& Entries() const { return m_entries; }

    // The entry's hash under this baseline's key, as hex.
    std::string Hmac(std::string_view number, std::string_view path) const;

private:
    std::string m_key;
    std::string m_keyId;
    bool m_keyMatches = true;
    std::set<TBaselineEntry> m_entries;
    std::set<std::string> m_hmacs;
};

} // namespace ondrel
