// `ondrel-cli scan` on the archives, PDFs, mail and databases an auditor's disk holds, each made
// here by the Debian tool or library that writes such files (LHA and RAR, which Debian has no free
// writer for, byte by byte): every number found under a name that says where it is, damaged files as
// error lines beside what is still read, and plain text that merely looks like one of them read as text.
#include "CliProcess.h"
#include "TestArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ondrel::cli::test {
namespace {

const std::string kLog = "pay 4111 1111 1111 1111 ok\n";

// The archives written without a tool: xar by libarchive, LHA and both kinds of RAR by hand.
std::vector<std::pair<std::string, std::string>> UntooledArchives()
{
    const std::vector<ondrel::test::Member> members = { { "log.txt", kLog } };
    return { { "a.xar", ondrel::test::Write("xar", "", members) }, { "a.lzh", ondrel::test::WriteLha(members) },
        { "a.rar", ondrel::test::WriteRar(members) }, { "a.rar5", ondrel::test::WriteRar5(members) } };
}

// Writes the fixtures into folder: a log with a card number packed by each archive tool, a PDF
// with the number on its second page, a message with that PDF and a base64 CSV attached, an mbox
// of three, a database with the number in an INTEGER column, and that database in a zip. Debian's
// python3 is named: another one earlier on PATH may lack reportlab.
bool MakeFixtures(const std::string& folder)
{
    const std::string script = "cd '" + folder + R"SH(' && set -e
printf 'pay 4111 1111 1111 1111 ok\n' > log.txt
7z a -bd -bso0 a.7z log.txt
printf 'log.txt\n' | cpio -o -H newc --quiet > a.cpio
ar rc a.ar log.txt
gcab -c a.cab log.txt
xorriso -as mkisofs -quiet -o a.iso log.txt 2>/dev/null
rm log.txt
/usr/bin/python3 - <<'EOF'
import mailbox, sqlite3, zipfile
from email.message import EmailMessage
from reportlab.pdfgen import canvas
c = canvas.Canvas('report.pdf')
c.drawString(72, 700, 'first page')
c.showPage()
c.drawString(72, 700, 'card 5555 5555 5555 4444')
c.save()
db = sqlite3.connect('shop.db')
db.execute('create table orders(id integer primary key, pan integer)')
db.execute('insert into orders values (42, 6011111111111117)')
db.commit()
db.close()
with zipfile.ZipFile('db.zip', 'w') as z:
    z.write('shop.db')
m = EmailMessage()
m['From'] = 'a@example.com'
m['To'] = 'b@example.com'
m['Subject'] = 'invoice'
m.set_content('see attached')
m.add_attachment(open('report.pdf', 'rb').read(), maintype='application', subtype='pdf', filename='invoice.pdf')
m.add_attachment(b'id,pan\n1,378282246310005\n', maintype='text', subtype='csv', filename='orders.csv')
open('mail.eml', 'wb').write(bytes(m))
box = mailbox.mbox('mail.mbox')
for i in range(3):
    box.add(m)
box.flush()
EOF
)SH";
    if (std::system(script.c_str()) != 0)
        return false;
    for (const auto& [name, bytes] : UntooledArchives())
        WriteFile(folder + "/" + name, bytes);
    return true;
}

bool HaveTools()
{
    return std::system("command -v 7z && command -v cpio && command -v ar && command -v gcab && command -v xorriso && "
                       "/usr/bin/python3 -c 'import reportlab' >/dev/null 2>&1")
        == 0;
}

TEST(CliScanFormats, FindsTheNumberInEachFormatUnderANameThatSaysWhere)
{
    if (!HaveTools())
        GTEST_SKIP() << "p7zip-full, cpio, binutils, gcab, xorriso or python3-reportlab missing";
    TempFolder folder;
    ASSERT_TRUE(MakeFixtures(folder.Path()));
    const std::vector<std::string> found = {
        "a.7z!log.txt:1:5: visa 4111 11** **** 1111",
        "a.cpio!log.txt:1:5: visa 4111 11** **** 1111",
        "a.ar!log.txt:1:5: visa 4111 11** **** 1111",
        "a.cab!log.txt:1:5: visa 4111 11** **** 1111",
        "a.iso!log.txt:1:5: visa 4111 11** **** 1111",
        "a.xar!log.txt:1:5: visa 4111 11** **** 1111",
        "a.lzh!log.txt:1:5: visa 4111 11** **** 1111",
        "a.rar!log.txt:1:5: visa 4111 11** **** 1111",
        "a.rar5!log.txt:1:5: visa 4111 11** **** 1111",
        "report.pdf!page 2:1:6: mastercard 5555 55** **** 4444",
        "shop.db!orders!rowid 42!pan:1:1: discover 601111******1117",
        "db.zip!shop.db!orders!rowid 42!pan:1:1: discover 601111******1117",
        "mail.eml!invoice.pdf!page 2:1:6: mastercard 5555 55** **** 4444",
        "mail.eml!orders.csv:2:3: american-express 378282*****0005",
        "mail.mbox!message 1!invoice.pdf!page 2:1:6: mastercard 5555 55** **** 4444",
        "mail.mbox!message 3!orders.csv:2:3: american-express 378282*****0005",
    };
    std::vector<std::string> args = { "scan" };
    for (const char* name : { "a.7z", "a.cpio", "a.ar", "a.cab", "a.iso", "a.xar", "a.lzh", "a.rar", "a.rar5",
             "report.pdf", "shop.db", "db.zip", "mail.eml", "mail.mbox" })
        args.push_back(folder.File(name));
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.ExitStatus, 1) << r.Err;
    EXPECT_EQ(r.Err, "");
    for (const std::string& line : found)
        EXPECT_NE(r.Out.find(folder.Path() + "/" + line + "\n"), std::string::npos) << line << "\n" << r.Out;
    // The MIME boundaries and headers are not text to be searched: only the numbers put there.
    EXPECT_EQ(r.Out.find("mail.eml!headers"), std::string::npos) << r.Out;
    // Scanning changed nothing beside the database.
    EXPECT_EQ(folder.Entries().size(), 14u);
}

TEST(CliScanFormats, ADamagedFileOfEachKindIsAnErrorLineAndTheRestIsStillRead)
{
    if (!HaveTools())
        GTEST_SKIP() << "p7zip-full, cpio, binutils, gcab, xorriso or python3-reportlab missing";
    TempFolder folder;
    ASSERT_TRUE(MakeFixtures(folder.Path()));
    const std::string cut = "cd '" + folder.Path() + R"SH(' && set -e
head -c 60 a.7z > cut.7z
head -c 40 a.cab > cut.cab
head -c 1200 report.pdf > cut.pdf
/usr/bin/python3 -c "
d = bytearray(open('shop.db', 'rb').read())
d[100:] = b'\xa5' * (len(d) - 100)
open('broken.db', 'wb').write(d)"
printf '5555555555554444\n' > fine.txt
)SH";
    ASSERT_EQ(std::system(cut.c_str()), 0);
    for (const auto& [name, bytes] : UntooledArchives())
        WriteFile(folder.File("cut" + name.substr(1)), bytes.substr(0, bytes.size() / 2));
    std::vector<std::string> args = { "scan" };
    for (const char* name :
        { "cut.7z", "cut.cab", "cut.xar", "cut.lzh", "cut.rar", "cut.rar5", "cut.pdf", "broken.db", "fine.txt" })
        args.push_back(folder.File(name));
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.ExitStatus, 2);
    EXPECT_EQ(r.Out, folder.File("fine.txt") + ":1:1: mastercard 555555******4444\n");
    for (const char* name :
        { "cut.7z", "cut.cab", "cut.xar", "cut.lzh", "cut.rar", "cut.rar5", "cut.pdf", "broken.db" })
        EXPECT_NE(r.Err.find("ondrel-cli: " + folder.File(name)), std::string::npos) << name << "\n" << r.Err;
}

TEST(CliScanFormats, TextThatAnArchiveReaderCouldTakeForItsOwnStaysText)
{
    // mtree takes lines of "name key=value" for an archive; a cpio's ASCII mark, "%PDF-" and a
    // "From " line are text when what follows them is.
    const std::vector<std::pair<std::string, std::string>> texts = {
        { "mtree.txt", "#mtree\n./card type=file size=16\n4111111111111111\n" },
        { "orders.csv", "id,pan,name\n1,4111111111111111,Ann\n" },
        { "app.log", "2024-01-02 12:00:00 INFO pay 4111111111111111 accepted\n" },
        { "digits.txt", "0707010000 and 070707 are counters\n4111111111111111\n" },
        { "note.txt", "files starting %PDF-1.4 are PDFs\n4111111111111111\n" },
        { "from.txt", "From the desk of Ann\nplease charge 4111111111111111\n" },
        { "warc.txt", "WARC files hold crawls\n4111111111111111\n" },
    };
    TempFolder folder;
    std::vector<std::string> args = { "scan" };
    for (const auto& [name, text] : texts) {
        WriteFile(folder.File(name), text);
        args.push_back(folder.File(name));
    }
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.ExitStatus, 1) << r.Err;
    EXPECT_EQ(r.Err, "");
    for (const auto& [name, text] : texts)
        EXPECT_NE(r.Out.find(folder.File(name) + ":"), std::string::npos) << name << "\n" << r.Out;
}

TEST(CliScanFormats, MaskRefusesWhatItCannotWriteBack)
{
    if (!HaveTools())
        GTEST_SKIP() << "p7zip-full, cpio, binutils, gcab, xorriso or python3-reportlab missing";
    TempFolder folder;
    ASSERT_TRUE(MakeFixtures(folder.Path()));
    const std::vector<std::pair<std::string, std::string>> kinds = {
        { "a.7z", "a 7z archive" },
        { "a.cab", "a cab archive" },
        { "a.ar", "an ar archive" },
        { "report.pdf", "a PDF document" },
        { "mail.eml", "an e-mail message" },
        { "shop.db", "a SQLite database" },
    };
    for (const auto& [name, kind] : kinds) {
        const CliResult r = RunCli({ "mask", folder.File(name) });
        EXPECT_EQ(r.ExitStatus, 2) << name;
        EXPECT_EQ(r.Out, "") << name;
        EXPECT_NE(r.Err.find(folder.File(name) + ": " + kind + ","), std::string::npos) << r.Err;
    }
}

} // namespace
} // namespace ondrel::cli::test
