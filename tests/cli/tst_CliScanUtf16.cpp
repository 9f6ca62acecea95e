// `ondrel-cli scan` and `mask` on UTF-16 without a byte-order mark, as Python writes it: an export in
// UTF-16LE, and strings of both byte orders among binary bytes. Every number found once, at the
// line and column of the raw bytes; mask hides them in UTF-16 and leaves none that scan finds.
#include "CliProcess.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace ondrel::cli::test {
namespace {

// An export as `bcp -w` writes one (UTF-16LE, CR LF, no mark), and a binary file holding a
// little-endian string at an odd offset and a big-endian one. Debian's python3 is named.
bool MakeFixtures(const std::string& folder)
{
    const std::string script = "cd '" + folder + R"SH(' && /usr/bin/python3 - <<'EOF'
open('export.txt', 'wb').write('id\tpan\r\n1\t4111 1111 1111 1111\r\n2\t5555555555554444\r\n'.encode('utf-16-le'))
body = b'\xd0\xcf\x11\xe0\xa1' + bytes(range(256)) + 'ref 6011111111111117'.encode('utf-16-le')
body += b'\x07\x00\x01\x41' + '3782 822463 10005.'.encode('utf-16-be') + bytes(range(255, 0, -1))
open('legacy.bin', 'wb').write(body)
EOF
)SH";
    return std::system(script.c_str()) == 0;
}

TEST(CliScanUtf16, FindsAndMasksNumbersInUtf16WithoutAMark)
{
    TempFolder folder;
    ASSERT_TRUE(MakeFixtures(folder.Path()));
    const std::string exported = folder.File("export.txt");
    const std::string legacy = folder.File("legacy.bin");

    const CliResult scan = RunCli({ "scan", "-j", "1", exported, legacy });
    EXPECT_EQ(scan.Out,
        exported + ":2:5: visa 4111 11** **** 1111\n" + exported + ":3:5: mastercard 555555******4444\n" + legacy
            + ":3:251: discover 601111******1117\n" + legacy + ":3:288: american-express 3782 82**** *0005\n");
    EXPECT_EQ(scan.Err, "");
    EXPECT_EQ(scan.ExitStatus, 1);

    const CliResult masked = RunCli({ "mask", exported });
    EXPECT_EQ(masked.ExitStatus, 0);
    EXPECT_EQ(masked.Err, "");
    EXPECT_EQ(masked.Out, ondrel::test::Utf16Unmarked("id\tpan\r\n1\t4111 11** **** 1111\r\n2\t555555******4444\r\n"));

    const CliResult maskedBinary = RunCli({ "mask", "--keep", "last4", legacy });
    EXPECT_EQ(maskedBinary.ExitStatus, 0);
    const std::string original = ReadFile(legacy);
    ASSERT_EQ(maskedBinary.Out.size(), original.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        if (maskedBinary.Out[i] != original[i]) {
            EXPECT_EQ(maskedBinary.Out[i], '*') << "at " << i;
            ++changed;
        }
    }
    EXPECT_EQ(changed, 12U + 11U);

    // What mask wrote, scan no longer finds a number in.
    WriteFile(folder.File("export.masked"), masked.Out);
    WriteFile(folder.File("legacy.masked"), maskedBinary.Out);
    const CliResult again = RunCli({ "scan", folder.File("export.masked"), folder.File("legacy.masked") });
    EXPECT_EQ(again.Out, "");
    EXPECT_EQ(again.ExitStatus, 0);
}

} // namespace
} // namespace ondrel::cli::test
