// The suppressions of scan: a keyed baseline that survives moved lines and holds no number, and
// the inline mark.
#include "cards/ScanBaseline.h"

#include "cards/InlineAllow.h"

#include <gtest/gtest.h>

namespace ondrel {
namespace {

TEST(ScanBaseline, RoundTripKeepsWhatWasAddedAndNothingElse)
{
    TScanBaseline written("secret key");
    written.Add("4111111111111111", "src/a.txt", "visa");
    written.Add("4111 1111 1111 1111", "src/a.txt", "visa"); // the same number, written otherwise
    written.Add("5555555555554444", "b.txt", "mastercard");
    EXPECT_EQ(written.Entries().size(), 2u);
    const std::string text = written.Text();

    const TScanBaseline read = TScanBaseline::Parse(text, "base.json", "secret key");
    EXPECT_TRUE(read.KeyMatches());
    EXPECT_EQ(read.Entries(), written.Entries());
    EXPECT_EQ(read.Text(), text);
    // No line in the key: a finding moved down the file is still known.
    EXPECT_TRUE(read.Contains("4111111111111111", "src/a.txt"));
    EXPECT_TRUE(read.Contains("4111-1111-1111-1111", "src/a.txt"));
    EXPECT_TRUE(read.Contains("5555555555554444", "b.txt"));
    // The same number in another file is new, and another number in the same file.
    EXPECT_FALSE(read.Contains("4111111111111111", "b.txt"));
    EXPECT_FALSE(read.Contains("4111111111111111", "src/a.txt2"));
    EXPECT_FALSE(read.Contains("4012888888881881", "src/a.txt"));

    // What a reader of the file sees: brand and last four, never the number nor its first digits.
    EXPECT_EQ(text.find("411111"), std::string::npos);
    EXPECT_EQ(text.find("555555"), std::string::npos);
    EXPECT_NE(text.find("\"last4\": \"1111\""), std::string::npos);
    EXPECT_NE(text.find("\"brand\": \"mastercard\""), std::string::npos);
    EXPECT_EQ(written.Hmac("4111111111111111", "src/a.txt").size(), 64u);
}

// The hash is HMAC-SHA-256 over the digits, a zero byte and the path, so that another program can
// make or check an entry: pinned here, values from an independent HMAC.
TEST(ScanBaseline, HashIsPinned)
{
    const TScanBaseline baseline("fuzz key");
    EXPECT_EQ(baseline.Hmac("4111111111111111", "src/a.txt"),
        "cadf4cbd84dc3695558d198726db207b8e04b5f1e3d2a4f85103a1696d098560");
    EXPECT_NE(baseline.Text().find("\"key_id\": \"6908305196c88e9fd75e237552ec179f9217acdc737b5aa96adab23feda95a8f\""),
        std::string::npos);
}

TEST(ScanBaseline, AnotherKeySuppressesNothingAndIsNoticed)
{
    TScanBaseline written("key one");
    written.Add("4111111111111111", "a.txt", "visa");
    const TScanBaseline read = TScanBaseline::Parse(written.Text(), "base.json", "key two");
    EXPECT_FALSE(read.KeyMatches());
    EXPECT_FALSE(read.Contains("4111111111111111", "a.txt"));
    EXPECT_NE(TScanBaseline("key one").Hmac("4111111111111111", "a.txt"),
        TScanBaseline("key two").Hmac("4111111111111111", "a.txt"));
    // An empty baseline under another key is noticed as well.
    EXPECT_FALSE(TScanBaseline::Parse(TScanBaseline("key one").Text(), "b", "key two").KeyMatches());
}

TEST(ScanBaseline, KeyBytes)
{
    EXPECT_THROW(TScanBaseline(""), EScanBaselineError);
    EXPECT_EQ(TScanBaseline::KeyFileKey("secret\n"), "secret");
    EXPECT_EQ(TScanBaseline::KeyFileKey("secret\r\n"), "secret");
    EXPECT_EQ(TScanBaseline::KeyFileKey("secret\n\n"), "secret\n");
    EXPECT_EQ(TScanBaseline::KeyFileKey("\n"), "");
    // Every byte of the key counts, a zero byte too.
    EXPECT_NE(TScanBaseline(std::string_view("k\0a", 3)).Hmac("4111111111111111", "a"),
        TScanBaseline(std::string_view("k\0b", 3)).Hmac("4111111111111111", "a"));
    // The zero byte between number and path keeps their boundary.
    TScanBaseline baseline("k");
    EXPECT_NE(baseline.Hmac("41111111111111111", "a"), baseline.Hmac("4111111111111111", "1a"));
    EXPECT_THROW(baseline.Add("123", "a", "visa"), EScanBaselineError);
}

TEST(ScanBaseline, DamagedFilesAreRefusedWithFileAndReason)
{
    const std::string keyId = [] {
        const std::string text = TScanBaseline("k").Text();
        const std::size_t at = text.find("\"key_id\": \"") + 11;
        return text.substr(at, 64);
    }();
    const std::string hmac(64, 'a');
    const auto entry = [&](const std::string& fields) {
        return "{\"version\":1,\"key_id\":\"" + keyId + "\",\"entries\":[" + fields + "]}";
    };
    struct TCase
    {
        const char* Name;
        std::string Text;
        const char* Message;
    };
    const TCase cases[] = {
        { "empty", "", "base.json: line 1: not valid JSON" },
        { "syntax on line 3", "{\n\"version\": 1,\n\"key_id\" 5}", "base.json: line 3: not valid JSON" },
        { "cut short", entry("").substr(0, 30), "base.json: line 1: not valid JSON" },
        { "number out of range", "{\"version\":1e999}", "base.json: not valid JSON (a number out of range)" },
        { "not an object", "[]", "base.json: a baseline is an object with \"version\", \"key_id\" and \"entries\"" },
        { "no version", "{\"key_id\":\"" + keyId + "\",\"entries\":[]}", "base.json: no \"version\"" },
        { "later version", "{\"version\":2,\"key_id\":\"" + keyId + "\",\"entries\":[]}",
            "base.json: version 2 is not one this program reads (it reads 1)" },
        { "version as text", "{\"version\":\"1\",\"key_id\":\"" + keyId + "\",\"entries\":[]}",
            "base.json: version \"1\" is not one this program reads (it reads 1)" },
        { "unknown field", "{\"version\":1,\"key_id\":\"" + keyId + "\",\"entries\":[],\"numbers\":[]}",
            "base.json: unknown field \"numbers\"" },
        { "short key id", "{\"version\":1,\"key_id\":\"abc\",\"entries\":[]}",
            "base.json: \"key_id\" must be 64 hex digits" },
        { "no entries", "{\"version\":1,\"key_id\":\"" + keyId + "\"}", "base.json: no \"entries\"" },
        { "entries not a list", "{\"version\":1,\"key_id\":\"" + keyId + "\",\"entries\":{}}",
            "base.json: \"entries\" must be a list" },
        { "entry not an object", entry("1"),
            "base.json: entry 1: an entry is an object with \"hmac\", \"path\", \"brand\" and \"last4\"" },
        { "entry without hmac", entry("{\"path\":\"a\",\"brand\":\"visa\",\"last4\":\"1111\"}"),
            "base.json: entry 1: no \"hmac\"" },
        { "upper-case hmac",
            entry("{\"hmac\":\"" + std::string(64, 'A') + "\",\"path\":\"a\",\"brand\":\"visa\",\"last4\":\"1111\"}"),
            "base.json: entry 1: \"hmac\" must be 64 hex digits" },
        { "path a number", entry("{\"hmac\":\"" + hmac + "\",\"path\":1,\"brand\":\"visa\",\"last4\":\"1111\"}"),
            "base.json: entry 1: \"path\" must be a string" },
        { "a whole number in last4",
            entry("{\"hmac\":\"" + hmac + "\",\"path\":\"a\",\"brand\":\"visa\",\"last4\":\"4111111111111111\"}"),
            "base.json: entry 1: \"last4\" must be 4 digits" },
        { "number beside the hash",
            entry("{\"hmac\":\"" + hmac + "\",\"path\":\"a\",\"brand\":\"visa\",\"last4\":\"1111\"},{\"hmac\":\"" + hmac
                + "\",\"path\":\"a\",\"brand\":\"visa\",\"last4\":\"1111\",\"number\":\"4111111111111111\"}"),
            "base.json: entry 2: unknown field \"number\"" },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        try {
            TScanBaseline::Parse(row.Text, "base.json", "k");
            ADD_FAILURE() << "read";
        } catch (const EScanBaselineError& error) {
            EXPECT_STREQ(error.what(), row.Message);
        }
    }
    // A well-formed one of the same shape is read.
    EXPECT_EQ(
        TScanBaseline::Parse(
            entry("{\"hmac\":\"" + hmac + "\",\"path\":\"a\",\"brand\":\"visa\",\"last4\":\"1111\"}"), "base.json", "k")
            .Entries()
            .size(),
        1u);
}

TEST(InlineAllow, TheMarkAnywhereOnTheLine)
{
    struct TCase
    {
        std::string_view Line;
        bool Allowed;
    };
    const TCase cases[] = {
        { "card = \"4111111111111111\"  # ondrel:allow", true },
        { "// ondrel:allow\n", true },
        { "<!-- ondrel:allow --> 4111111111111111", true },
        { "4111111111111111 /*ondrel:allow*/", true },
        { "4111111111111111", false },
        { "4111111111111111 # ondrel:allo", false },
        { "4111111111111111 # Ondrel:Allow", false },
        { "4111111111111111 # ondrel allow", false },
        { "", false },
    };
    for (const TCase& row : cases)
        EXPECT_EQ(LineAllowsFinding(row.Line), row.Allowed) << row.Line;
    // Only the bytes given count: the mark just past the view is not on the line.
    const std::string_view buffer = "4111111111111111\n# ondrel:allow";
    EXPECT_FALSE(LineAllowsFinding(buffer.substr(0, 17)));
}

} // namespace
} // namespace ondrel
