// The version reader on resources we build: inside a minimal PE file, and in
// the section of our own executable.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

#include "app/main_window.h"
#include "app/version/version_blocks.h"
#include "app/version/version_file.h"
#include "app/version/version_information_reader.h"
#include "tests/support/temp_dir.h"

using namespace orvanta::app;
using Lines = std::vector<std::string>;

namespace {

// Writes the low byte first, the order PE files use: 0x8664 becomes 64 86. Nothing checks the
// range, so the buffer must already reach past at + 1.
void put16(std::vector<std::uint8_t>& b, size_t at, std::uint32_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

// The low half goes first, so 0x1000 becomes 00 10 00 00.
void put32(std::vector<std::uint8_t>& b, size_t at, std::uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A PE32+ file with one .rsrc section holding RT_VERSION / 1 / 0x0413.
std::vector<std::uint8_t> peFile(const std::vector<std::uint8_t>& resource)
{
    // raw is where the section starts in the file and dataAt where the resource starts in the
    // section: three directories of 0x18 bytes make 0x48, and the data entry of 0x10 bytes brings
    // it to 0x58.
    const size_t raw = 0x200, dataAt = 0x58;
    // Everything starts at zero, so fields that are not set below stay 0.
    std::vector<std::uint8_t> f(raw + dataAt + resource.size(), 0);
    f[0] = 'M', f[1] = 'Z';
    // The DOS header keeps the offset of the PE signature at 0x3C.
    put32(f, 0x3C, 0x40);
    std::memcpy(&f[0x40], "PE\0\0", 4);
    const size_t coff = 0x44, opt = coff + 20;
    put16(f, coff, 0x8664);
    put16(f, coff + 2, 1);     // sections
    // 112 bytes of fixed fields and 16 data directories of 8 bytes make 240.
    put16(f, coff + 16, 240);  // optional header size
    put16(f, opt, 0x20B);
    put32(f, opt + 108, 16);  // data directories
    // The resource directory is the third entry, index 2; its address comes first and its size 4
    // bytes later.
    put32(f, opt + 112 + 2 * 8, 0x1000);
    put32(f, opt + 112 + 2 * 8 + 4, std::uint32_t(dataAt + resource.size()));
    // The section header starts at 0x148 and takes 40 bytes, so it ends at 0x170, well before the
    // section's data at 0x200.
    const size_t section = opt + 240;
    std::memcpy(&f[section], ".rsrc\0\0\0", 8);
    put32(f, section + 8, std::uint32_t(dataAt + resource.size()));
    put32(f, section + 12, 0x1000);
    put32(f, section + 16, std::uint32_t(dataAt + resource.size()));
    put32(f, section + 20, std::uint32_t(raw));
    // Three directory levels of one id entry each, then the data entry.
    const std::uint32_t levels[3][2] = {{16, 0x18 | 0x80000000u}, {1, 0x30 | 0x80000000u}, {0x0413, 0x48}};
    // A directory is a 16-byte header, with the number of id entries at offset 14, and one 8-byte
    // entry. Offsets count from the start of the section. The high bit says that the offset leads
    // to another directory; the third level lacks it, so 0x48 leads to the data entry.
    for (int i = 0; i < 3; ++i) {
        const size_t dir = raw + size_t(i) * 0x18;
        put16(f, dir + 14, 1);
        put32(f, dir + 16, levels[i][0]);
        put32(f, dir + 20, levels[i][1]);
    }
    // The data entry holds an address in memory, not an offset in the section: 0x1000 + 0x58 =
    // 0x1058, which lies at 0x258 in the file.
    put32(f, raw + 0x48, std::uint32_t(0x1000 + dataAt));
    put32(f, raw + 0x4C, std::uint32_t(resource.size()));
    std::copy(resource.begin(), resource.end(), f.begin() + std::ptrdiff_t(raw + dataAt));
    return f;
}

// Writes the built file as app.exe in dir and reads it back. A second call with the same folder
// replaces the file, and it stays there after the call, which the LastError test uses for the
// caption.
VersionInformationReader readPe(const VersionResourceSpec& spec, orvanta::test::TempDir& dir)
{
    const auto bytes = peFile(buildVersionResource(spec));
    orvanta::test::writeFile(dir.file("app.exe"), std::string(bytes.begin(), bytes.end()));
    VersionInformationReader reader;
    reader.FileName = dir.file("app.exe").string();
    reader.Read();
    return reader;
}

VersionResourceSpec fullSpec()
{
    VersionResourceSpec spec;
    FixedFileInfo f;
    // Each 32-bit field packs two parts, the high one first: 2 and 1 here, then 0 and 15, read
    // back as 2.1.0.15.
    f.fileVersionMS = (2 << 16) | 1;
    f.fileVersionLS = 15;
    f.productVersionMS = (3 << 16) | 0;
    f.productVersionLS = (7 << 16) | 9;
    f.fileOS = 0x00040004;
    f.fileType = 1;
    f.fileFlags = 1 | 2 | 8;  // debug, pre-release, private build
    // A flag counts only when the mask has it too. Debug (1) is set but not in the mask and reads
    // 0; 32 is in the mask but not set, so FlagSpecialBuild also reads 0.
    f.fileFlagsMask = 2 | 8 | 32;
    spec.fixed = f;
    spec.translations = {{0x0413, 0x04E4}};
    // Language 0x0413 and character set 0x04E4 as eight hex digits, matching the translation
    // above.
    spec.stringTableKey = "041304E4";
    // Deliberately not in the order of the expected lines: the reader lists the strings in an
    // order of its own and gives PrivateBuild as PrivateBuildInfos.
    spec.strings = {{"ProductName", "Orvanta"},
                    {"CompanyName", "Velbo"},
                    {"PrivateBuild", "nachtbouw"},
                    {"FileVersion", "2.1.0.15"},
                    {"Comments", "Zo\xc3\xab"}};
    return spec;
}

TEST(VersionReader, ReadsEveryLineInOrder)
{
    orvanta::test::TempDir dir;
    VersionInformationReader reader = readPe(fullSpec(), dir);
    EXPECT_EQ(reader.LastError(), 0);
    EXPECT_EQ(reader.Infos(),
              (Lines{"InternalFileVersion=2.1.0.15", "InternalProductVersion=3.0.7.9",
                     "OSVersion=Windows NT - Windows 32 bits", "FileType=Application", "FileSubType=", "FlagDebug=0",
                     "FlagPatched=0", "FlagPreRelease=1", "FlagPrivateBuild=1", "FlagSpecialBuild=0", "Language=Dutch",
                     "CharSet=Windows, Multilingual", "Comments=Zo\xc3\xab", "CompanyName=Velbo",
                     "FileVersion=2.1.0.15", "ProductName=Orvanta", "PrivateBuildInfos=nachtbouw"}));
    reader.Read();  // starts with Reset: not twice the lines
    // Ten lines from the fixed block, two from the translation and five strings.
    EXPECT_EQ(reader.Infos().size(), 17u);
}

// Numbers for the fixed block and the three lines the reader must make of them.
struct FixedCase {
    std::uint32_t os, type, subtype;
    const char* osLine;
    const char* typeLine;
    const char* subtypeLine;
};

class FixedInfoTables : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedInfoTables, Names)
{
    VersionResourceSpec spec;
    FixedFileInfo f;
    f.fileOS = GetParam().os;
    f.fileType = GetParam().type;
    f.fileSubtype = GetParam().subtype;
    spec.fixed = f;
    orvanta::test::TempDir dir;
    const VersionInformationReader reader = readPe(spec, dir);
    // Without translations and strings only the ten lines of the fixed block remain, which also
    // makes the indexes below valid.
    ASSERT_EQ(reader.Infos().size(), 10u);
    EXPECT_EQ(reader.Infos()[2], GetParam().osLine);
    EXPECT_EQ(reader.Infos()[3], GetParam().typeLine);
    EXPECT_EQ(reader.Infos()[4], GetParam().subtypeLine);
}

// In this table a subtype is named only for a driver (3) and a font (4); a DLL with subtype 5
// keeps the line empty. System 0 reads "Unknown", while codes without a name, such as 0x00090009,
// leave their part blank.
INSTANTIATE_TEST_SUITE_P(
    Table, FixedInfoTables,
    ::testing::Values(FixedCase{0, 0, 0, "OSVersion=Unknown -  ", "FileType=Unknown", "FileSubType="},
                      FixedCase{0x00010001, 2, 5, "OSVersion=DOS - Windows 16 bits", "FileType=DLL", "FileSubType="},
                      FixedCase{0x00030003, 3, 6, "OSVersion=OS/2 32 bits - PM 32 bits", "FileType=Device Driver",
                                "FileSubType=Network"},
                      FixedCase{0x00020002, 4, 3, "OSVersion=OS/2 16 bits - PM 16 bits", "FileType=Font",
                                "FileSubType=TrueType"},
                      FixedCase{0x00090009, 6, 10, "OSVersion= - ", "FileType=", "FileSubType="},
                      FixedCase{0x00040004, 7, 0, "OSVersion=Windows NT - Windows 32 bits", "FileType=Static Library",
                                "FileSubType="}));

TEST(VersionReader, LanguageAndCharSetTables)
{
    VersionResourceSpec spec;
    spec.translations = {{0x0C09, 0x04B0}};
    orvanta::test::TempDir dir;
    VersionInformationReader reader = readPe(spec, dir);
    // There is no fixed block, so its ten lines are absent. A language without a name leaves an
    // empty value and does not drop the line.
    EXPECT_EQ(reader.Infos(), (Lines{"Language=", "CharSet=Unicode"}));
    spec.translations = {{0x100C, 0x03A4}, {0x0409, 0x04B0}};  // the first entry counts
    reader = readPe(spec, dir);
    EXPECT_EQ(reader.Infos(), (Lines{"Language=Swiss French", "CharSet=Windows, Japan (Shift - JIS X-0208)"}));
}

TEST(VersionReader, LastError)
{
    orvanta::test::TempDir dir;
    VersionInformationReader reader;
    reader.FileName = dir.file("missing.exe").string();
    reader.Read();
    EXPECT_EQ(reader.LastError(), 1);
    // Starts with the right two letters but has no PE header, and gives the same error as a file
    // that does not exist.
    orvanta::test::writeFile(dir.file("plain.txt"), "MZ but nothing else");
    reader.FileName = dir.file("plain.txt").string();
    reader.Read();
    EXPECT_EQ(reader.LastError(), 1);
    EXPECT_TRUE(reader.Infos().empty());

    VersionResourceSpec big;
    big.translations = {{0x0413, 0x04E4}};
    big.stringTableKey = "041304E4";
    // The values alone take 80 * 400 * 2 = 64000 bytes in UTF-16. The reader must answer with
    // error 2 and no lines at all, not with a part of them.
    for (int i = 0; i < 80; ++i)
        big.strings.emplace_back("Comments" + std::to_string(i), std::string(400, 'x'));
    reader = readPe(big, dir);
    EXPECT_EQ(reader.LastError(), 2);
    EXPECT_TRUE(reader.Infos().empty());
    // Reads the app.exe that readPe left in the folder; without a readable version the caption
    // ends right after the "v".
    EXPECT_EQ(versionCaption(QString::fromStdString(dir.file("app.exe").string())),
              QString::fromUtf8("Velbo Morlek® koppeling Orvanta - v"));
}

TEST(VersionReader, OurOwnExecutable)
{
    VersionInformationReader reader;
    reader.FileName = ORVANTA_EXECUTABLE;
    reader.Read();
    EXPECT_EQ(reader.LastError(), 0);
    // The number in the fixed block and the FileVersion string are separate entries in the
    // resource, so both are compared with the version from the build.
    EXPECT_EQ(reader.value("InternalFileVersion"), ORVANTA_FILE_VERSION);
    EXPECT_EQ(reader.value("Language"), "Dutch");
    EXPECT_EQ(reader.value("FileVersion"), ORVANTA_FILE_VERSION);
    EXPECT_EQ(versionCaption(ORVANTA_EXECUTABLE),
              QString::fromUtf8("Velbo Morlek® koppeling Orvanta - v") + ORVANTA_FILE_VERSION);
}

// Asked on a machine without a display (a server, a package check), the
// program says the caption's version and starts no window.
TEST(VersionReader, TheProgramSaysItsVersionWithoutADisplay)
{
    orvanta::test::TempDir dir;
    // Also removes QT_QPA_PLATFORM, since a platform chosen there could let Qt start without a
    // display. The two outputs go to separate files so that a warning on the error stream cannot
    // hide.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" ORVANTA_EXECUTABLE
                                "' --version >'"
                              + dir.file("out").string() + "' 2>'" + dir.file("err").string() + "' </dev/null";
    const int status = std::system(command.c_str());
    // std::system returns a wait status; WEXITSTATUS means something only after WIFEXITED has said
    // that the shell ended normally.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << orvanta::test::readFile(dir.file("err"));
    EXPECT_EQ(orvanta::test::readFile(dir.file("out")), "orvanta " ORVANTA_FILE_VERSION "\n");
    EXPECT_EQ(orvanta::test::readFile(dir.file("err")), "");
    EXPECT_TRUE(versionCaption(ORVANTA_EXECUTABLE).endsWith(QString::fromLatin1(" - v" ORVANTA_FILE_VERSION)));
}

}  // namespace
