// Brand files: what a bad one is told with its line, how a good one adds to or replaces the table,
// and that a table written out reads back the same.
#include "cards/BrandFile.h"

#include <gtest/gtest.h>

#include <string>

namespace ondrel {
namespace {

// One refused file. The message is compared whole, so a changed wording in the reader fails its
// case just as a wrong line number does.
struct BadFile
{
    // Becomes the last part of the test's name through the lambda at the end of the suite, so it
    // must be unique and hold only letters and digits.
    const char* Name;
    // A std::string, as the nesting cases are put together from runs of brackets. Deep32 opens
    // four levels before its run (the file's object, the brands list, the brand, its patterns),
    // and 4 + 28 gives 32; Deep33 has 29 in the run and so reaches 33.
    std::string Text;
    // The number after the file name is one more than the line breaks before the fault: three of
    // them precede "lenghts" in UnknownField, which gives 4.
    std::string Message;
};

// Holds no state; it only carries the parameter, so the cases cannot affect each other.
class BrandFileBad : public testing::TestWithParam<BadFile>
{
};

TEST_P(BrandFileBad, NamesTheLineAndWhatIsWrong)
{
    const BadFile& c = GetParam();
    // Parsing and applying share one try block, so a case need not say which of the two refuses
    // the file. An exception of another type is not caught here and fails the test by itself.
    try {
        ApplyBrandFile(TBrandTable::Builtin(), ParseBrandFile(c.Text, "my.json"), "my.json");
        // Reached only when nothing was thrown; without it a file wrongly accepted would pass the
        // test, as the comparison sits in the handler.
        ADD_FAILURE() << "accepted";
    } catch (const EBrandFileError& e) {
        EXPECT_EQ(std::string(e.what()), c.Message);
    }
}

// Each file is a small one with the fault on a line of its own, so a line counted wrong shows.
INSTANTIATE_TEST_SUITE_P(Cases, BrandFileBad,
    testing::Values(BadFile { "UnknownField",
                        "{\"brands\": [\n {\"name\": \"a\",\n  \"patterns\": [\"9\"],\n"
                        "  \"lenghts\": [16]}\n]}",
                        "my.json:4: unknown field \"lenghts\"" },
        BadFile {
            "UnknownTopField", "{\n\"brands\": [],\n\"replaced\": true}", "my.json:3: unknown field \"replaced\"" },
        BadFile { "RangeEndsDiffer",
            "{\"brands\": [{\"name\": \"a\",\n\"patterns\": [\"9\",\n[\"51\", \"6\"]],\n"
            "\"lengths\": [16]}]}",
            "my.json:3: the ends of the range [\"51\",\"6\"] differ in length" },
        BadFile { "RangeBackwards", "{\"brands\": [{\"name\": \"a\", \"lengths\": [16],\n\"patterns\": [[55, 51]]}]}",
            "my.json:2: the range [55,51] ends below its start" },
        BadFile { "LengthTooLong", "{\"brands\": [{\"name\": \"a\", \"patterns\": [\"9\"],\n\"lengths\": [16,\n20]}]}",
            "my.json:3: a length outside 12 to 19: 20" },
        BadFile { "LengthTooShort", "{\"brands\": [{\"name\": \"a\", \"patterns\": [\"9\"], \"lengths\": [11]}]}",
            "my.json:1: a length outside 12 to 19: 11" },
        BadFile { "NameTwiceAnyCase",
            "{\"brands\": [\n{\"name\": \"a\", \"patterns\": [\"9\"], \"lengths\": [16]},\n"
            "{\"name\": \"A\", \"patterns\": [\"8\"], \"lengths\": [16]}]}",
            "my.json:3: brand \"A\" is named twice" },
        BadFile { "NameAndAliasOfOneBrand",
            "{\"brands\": [\n{\"name\": \"amex\", \"patterns\": [\"34\"], \"lengths\": [15]},\n"
            "{\"name\": \"american-express\", \"patterns\": [\"37\"], \"lengths\": [15]}]}",
            "my.json:3: brand \"american-express\" is named twice (as american-express)" },
        BadFile { "SyntaxError", "{\"brands\": [\n{\"name\": \"a\",\n}]}",
            "my.json:3: syntax error while parsing object key - unexpected '}'; expected string literal" },
        BadFile { "SyntaxErrorAtTheEnd", "{\"brands\": [\n",
            "my.json:2: syntax error while parsing value - "
            "unexpected end of input; expected '[', '{', or a literal" },
        BadFile { "FieldTwice", "{\"brands\": [],\n\"replace\": true,\n\"replace\": false}",
            "my.json:3: field \"replace\" given twice" },
        BadFile { "PatternTooLong",
            "{\"brands\": [{\"name\": \"a\", \"lengths\": [16],\n\"patterns\": [\"123456789\"]}]}",
            "my.json:2: a pattern is a string of 1 to 8 digits, a number, or a [low, high] range of them, not "
            "\"123456789\"" },
        BadFile { "PatternNotDigits", "{\"brands\": [{\"name\": \"a\", \"lengths\": [16],\n\"patterns\": [\"4x\"]}]}",
            "my.json:2: a pattern is a string of 1 to 8 digits, a number, or a [low, high] range of them, not "
            "\"4x\"" },
        BadFile { "NoPatterns", "{\"brands\": [{\"name\": \"a\", \"lengths\": [16],\n\"patterns\": []}]}",
            "my.json:2: \"patterns\" must be a list of at least one prefix or range" },
        BadFile { "MissingLengths", "{\"brands\": [\n{\"name\": \"a\", \"patterns\": [\"9\"]}]}",
            "my.json:2: a brand without \"lengths\"" },
        BadFile { "BadName", "{\"brands\": [\n{\"name\": \"a b\", \"patterns\": [\"9\"], \"lengths\": [16]}]}",
            "my.json:2: brand \"a b\": a name may hold only letters, digits, '-', '_' and '.'" },
        BadFile { "GapsNotRising",
            "{\"brands\": [\n{\"name\": \"a\", \"patterns\": [\"9\"], \"lengths\": [16], \"gaps\": [8, 4]}]}",
            "my.json:2: brand \"a\": gaps must rise, from 1 to 18" },
        BadFile { "CodeUnknownField",
            "{\"brands\": [{\"name\": \"a\", \"patterns\": [\"9\"], \"lengths\": [16],\n"
            "\"code\": {\"name\": \"CVV\",\n\"sise\": 3}}]}",
            "my.json:3: unknown field \"sise\"" },
        BadFile { "NotAnObject", "[]",
            "my.json:1: a brand file is an object with \"brands\" and, optionally, "
            "\"replace\"" },
        // 32 levels are read (and then found wrong); the 33rd is refused where it opens, and so is
        // one whose paths and walk would otherwise take gigabytes and the whole stack.
        BadFile { "Deep32",
            "{\"brands\": [{\"name\": \"a\", \"lengths\": [16],\n\"patterns\": [" + std::string(28, '[')
                + std::string(28, ']') + "]}]}",
            "my.json:2: a range is a list of two ends, [low, high]" },
        BadFile { "Deep33",
            "{\"brands\": [{\"name\": \"a\", \"lengths\": [16],\n\"patterns\": [" + std::string(29, '[')
                + std::string(29, ']') + "]}]}",
            "my.json:2: nested deeper than 32 levels" },
        BadFile {
            "DeepAndLong", "{\"brands\":\n" + std::string(1'000'000, '['), "my.json:2: nested deeper than 32 levels" }),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.Name); });

// Names in table order, so comparing two of these lists checks the brands' places as well as which
// ones are there.
std::vector<std::string> Names(const TBrandTable& table)
{
    std::vector<std::string> names;
    for (const TBrand& brand : table.Brands())
        names.push_back(brand.Name);
    return names;
}

TEST(BrandFile, AddsAfterTheBuiltinBrandsAndReplacesOneInItsPlace)
{
    const TBrandTable table = ApplyBrandFile(TBrandTable::Builtin(),
        ParseBrandFile(R"({"brands": [
            {"name": "private", "patterns": ["9999", [12, 13]], "lengths": [16], "luhn": false},
            {"name": "AMEX", "patterns": ["34"], "lengths": [15, 16], "code": {"size": 4}}]})",
            "f.json"),
        "f.json");
    // Built from the built-in names rather than written out, so a brand added behind the third
    // needs no change here.
    std::vector<std::string> expected = Names(TBrandTable::Builtin());
    // The file's "AMEX" takes over the built-in amex whatever the case of the letters: it keeps
    // that place, index 2, but is spelled as in the file. The index must follow if a built-in
    // brand is put before it.
    expected[2] = "AMEX";
    // First in the file but last in the table: only a name the table lacks goes to the end.
    expected.emplace_back("private");
    EXPECT_EQ(Names(table), expected);

    // Refers into the table's own list, which lets the detection below be checked by address and
    // not only by name.
    const TBrand& added = table.Brands().back();
    // Low end, high end and digit count: a single prefix is a range with equal ends, so "9999"
    // gives 9999 to 9999 with 4 digits, and the numeric pair [12, 13] gets its count of 2 from its
    // digits.
    EXPECT_EQ(added.Patterns, (std::vector<TBrandPattern> { { 9999, 9999, 4 }, { 12, 13, 2 } }));
    EXPECT_FALSE(added.Luhn);
    // The file gives this brand neither gaps nor a code, so this value and the code name below are
    // what the reader fills in.
    EXPECT_EQ(added.Gaps, (std::vector<int> { 4, 8, 12 }));
    EXPECT_EQ(added.CodeName, "CVV");
    EXPECT_EQ(table.Detect("9999000000000005").Brand, &added);
    // The digits fail Luhn: the four nines add 9 each, doubled or not, and the 5 makes 41. The
    // number is valid only because the file turned the check off for this brand.
    EXPECT_TRUE(table.Detect("9999000000000005").Valid);

    // 37 was American Express's; the file's brand took its place without it.
    EXPECT_EQ(table.Detect("378282246310005").Brand, nullptr);
    // Found in small letters although the file wrote capitals.
    EXPECT_EQ(table.Find("amex")->CodeSize, 4);
    // Sixteen digits, a length the file lists for this brand; 3 doubled is 6, and 4 makes 10, so
    // Luhn passes too.
    EXPECT_TRUE(table.Detect("3400000000000000").Valid);
}

TEST(BrandFile, ReplaceTrueKeepsOnlyTheFilesBrands)
{
    const TBrandTable table = ApplyBrandFile(TBrandTable::Builtin(),
        ParseBrandFile(R"({"replace": true, "brands": [
            {"name": "visa", "patterns": ["0400"], "lengths": [12]}]})",
            "f.json"),
        "f.json");
    EXPECT_EQ(Names(table), std::vector<std::string> { "visa" });
    // The new visa holds only 0400, so a number starting with 4 must find no brand, neither the
    // replaced visa nor another built-in one.
    EXPECT_EQ(table.Detect("4111111111111111").Brand, nullptr);
    // Leading zeros count as digits: "0400" is not "400".
    EXPECT_EQ(table.Detect("040000000006").Brand, &table.Brands()[0]);
    // Would be found if the prefix were kept as the value 400 without its width of four digits.
    EXPECT_EQ(table.Detect("400000000006").Brand, nullptr);
}

// What brands --format json prints reads back to the very same table, patterns in their order.
TEST(BrandFile, WrittenTableReadsBackTheSame)
{
    // The first round leaves every optional field of "y" out. The second adds a brand with the
    // values easiest to lose in writing: leading zeros, a range, an empty gaps list and a quote
    // inside the code name.
    for (const std::string& extra :
        { std::string(), std::string(R"(, {"name": "z", "patterns": ["0012", ["007", "009"]],
            "lengths": [12, 19], "luhn": false, "gaps": [], "code": {"name": "C\"2", "size": 8}})") }) {
        const TBrandTable table = ApplyBrandFile(TBrandTable::Builtin(),
            ParseBrandFile(R"({"brands": [{"name": "y", "patterns": ["5"], "lengths": [14]})" + extra + "]}", "f"),
            "f");
        const std::string text = BrandFileText(table);
        // Read over the built-in table again, so brands that are in both must not come out twice.
        const TBrandTable back = ApplyBrandFile(TBrandTable::Builtin(), ParseBrandFile(text, "f"), "f");
        // Stops the test on a difference, as the loop indexes both lists by the same position.
        ASSERT_EQ(back.Brands().size(), table.Brands().size());
        for (std::size_t i = 0; i < table.Brands().size(); ++i) {
            const TBrand& a = table.Brands()[i];
            const TBrand& b = back.Brands()[i];
            EXPECT_EQ(a.Name, b.Name);
            // Compares digit counts too, so "0012" coming back as "12" would show.
            EXPECT_EQ(a.Patterns, b.Patterns) << a.Name;
            EXPECT_EQ(a.Lengths, b.Lengths) << a.Name;
            EXPECT_EQ(a.Luhn, b.Luhn) << a.Name;
            // The empty list of "z" must come back empty and not as the gaps filled in when the
            // field is missing.
            EXPECT_EQ(a.Gaps, b.Gaps) << a.Name;
            EXPECT_EQ(a.CodeName, b.CodeName) << a.Name;
            EXPECT_EQ(a.CodeSize, b.CodeSize) << a.Name;
        }
        // Writing the table read back must give the same text, which also covers what the
        // comparisons above do not name. A field added to the brand still needs its own line
        // there, as one the writer forgets would be absent from both texts.
        EXPECT_EQ(BrandFileText(back), text);
    }
}

} // namespace
} // namespace ondrel
