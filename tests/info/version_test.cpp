#include "core/version/version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace quelmo {
namespace {

namespace fs = std::filesystem;

VersionInfo WithFileVersion(std::uint32_t ms, std::uint32_t ls) {
    VersionInfo info;
    info.fixed = FixedFileInfo{};
    info.fixed->fileVersionMS = ms;
    info.fixed->fileVersionLS = ls;
    return info;
}

TEST(VersionText, FormatsTheFileVersionsFourUnsignedParts) {
    struct Case {
        std::uint32_t ms, ls;
        const char* expected;
    } cases[] = {
        {0x00020001, 0x0001001B, "Quelmo\r\nVer 2.1.1.27"},
        {0xFFFF0000, 0x0000FFFF, "Quelmo\r\nVer 65535.0.0.65535"},
        {0x00000000, 0x00000000, "Quelmo\r\nVer 0.0.0.0"},
        {0x80007FFF, 0x00010010, "Quelmo\r\nVer 32768.32767.1.16"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionText(WithFileVersion(c.ms, c.ls)), c.expected) << c.expected;
}

TEST(VersionText, IgnoresTheProductVersion) {
    VersionInfo info = WithFileVersion(VersionWord(2, 1), VersionWord(1, 27));
    info.fixed->productVersionMS = VersionWord(1, 0);
    info.fixed->productVersionLS = VersionWord(9, 9);
    info.stringTables.push_back({"041103A4", {{"ProductVersion", "1.0.0.0"}}});
    EXPECT_EQ(VersionText(info), "Quelmo\r\nVer 2.1.1.27");
}

TEST(VersionText, IsEmptyWithoutInformationOrFixedPart) {
    EXPECT_EQ(VersionText(std::nullopt), "");
    VersionInfo stringsOnly;
    stringsOnly.stringTables.push_back({"041103A4", {{"FileVersion", "2.1.1.27"}}});
    EXPECT_EQ(VersionText(stringsOnly), "");
}

VersionInfo FullRecord() {
    VersionInfo info = WithFileVersion(0x00020001, 0x0001001B);
    info.fixed->productVersionMS = 0x00020001;
    info.fixed->productVersionLS = 0x0001001B;
    info.fixed->fileFlagsMask = 0x3F;
    info.fixed->fileOS = 4;
    info.fixed->fileType = 1;
    info.stringTables.push_back({"041103A4",
                                 {{"CompanyName", ""},
                                  {"FileVersion", "2.1.1.27"},
                                  {"Comments", "色指定してHTMLカラーを作成するツール"}}});
    info.translations.push_back({0x0411, 932});
    return info;
}

TEST(VersionRecord, ReadsBackWhatWasWritten) {
    const VersionInfo info = FullRecord();
    std::vector<unsigned char> bytes = SerializeVersionInfo(info);
    EXPECT_EQ(ParseVersionInfo(bytes), info);
    // Section padding behind the record is harmless.
    bytes.insert(bytes.end(), 16, 0);
    EXPECT_EQ(ParseVersionInfo(bytes), info);

    VersionInfo noFixed = info;
    noFixed.fixed.reset();
    EXPECT_EQ(ParseVersionInfo(SerializeVersionInfo(noFixed)), noFixed);
}

TEST(VersionRecord, RejectsEveryTruncationAndForeignBytes) {
    const std::vector<unsigned char> bytes = SerializeVersionInfo(FullRecord());
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(ParseVersionInfo(std::span(bytes.data(), n))) << "length " << n;

    std::vector<unsigned char> magic = bytes;
    magic[0] = 'X';
    EXPECT_FALSE(ParseVersionInfo(magic));
    std::vector<unsigned char> layout = bytes;
    layout[4] = 2;
    EXPECT_FALSE(ParseVersionInfo(layout));
    std::vector<unsigned char> fixedLength = bytes;
    fixedLength[8] = 51;
    EXPECT_FALSE(ParseVersionInfo(fixedLength));
}

TEST(VersionRecord, ImplausibleCountsFailWithoutAllocating) {
    std::vector<unsigned char> bytes = SerializeVersionInfo(VersionInfo{});
    // The string-table count follows magic, layout and the empty fixed-part length.
    for (int i = 12; i < 16; ++i)
        bytes[static_cast<std::size_t>(i)] = 0xFF;
    EXPECT_FALSE(ParseVersionInfo(bytes));
}

TEST(VersionRecord, AFixedPartWithoutItsSignatureCountsAsMissing) {
    VersionInfo info = FullRecord();
    info.fixed->signature = 0x12345678;
    const auto read = ParseVersionInfo(SerializeVersionInfo(info));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->fixed);
    EXPECT_EQ(read->stringTables, info.stringTables);
    EXPECT_EQ(VersionText(read), "");
}

// The built program and copies of it made in a temporary folder.
class BuiltBinary : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quelmo-version-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Copy(const std::string& name) {
        const fs::path to = dir_ / name;
        fs::copy_file(QUELMO_BINARY, to, fs::copy_options::overwrite_existing);
        return to;
    }
    void Write(const fs::path& to, const std::vector<char>& bytes) {
        std::ofstream out(to, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<char> Bytes(const fs::path& from) {
        std::ifstream in(from, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

TEST_F(BuiltBinary, CarriesTheProgramsVersionInformation) {
    const auto info = ReadVersionInfo(QUELMO_BINARY);
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->fixed);
    const FixedFileInfo& f = *info->fixed;
    EXPECT_EQ(f.signature, kFixedSignature);
    EXPECT_EQ(f.fileVersionMS, 0x00020001u);
    EXPECT_EQ(f.fileVersionLS, 0x0001001Bu);
    EXPECT_EQ(f.productVersionMS, 0x00020001u);
    EXPECT_EQ(f.productVersionLS, 0x0001001Bu);
    EXPECT_EQ(f.fileFlagsMask, 0x3Fu);
    EXPECT_EQ(f.fileFlags, 0u);
    EXPECT_EQ(f.fileOS, 4u);
    EXPECT_EQ(f.fileType, 1u);
    EXPECT_EQ(f.fileSubtype, 0u);

    ASSERT_EQ(info->stringTables.size(), 1u);
    const StringTable& table = info->stringTables[0];
    EXPECT_EQ(table.languageCodePage, "041103A4");
    std::map<std::string, std::string> strings;
    for (const auto& s : table.strings)
        strings[s.key] = s.value;
    EXPECT_EQ(strings["FileVersion"], "2.1.1.27");
    EXPECT_EQ(strings["ProductVersion"], "1.0.0.0");
    EXPECT_EQ(strings["Comments"], "色指定してHTMLカラーを作成するツール");
    for (const char* empty : {"CompanyName", "FileDescription", "InternalName", "LegalCopyright",
                              "LegalTrademarks", "OriginalFilename", "ProductName"}) {
        ASSERT_TRUE(strings.count(empty)) << empty;
        EXPECT_EQ(strings[empty], "") << empty;
    }
    EXPECT_EQ(info->translations, (std::vector<Translation>{{0x0411, 932}}));

    const std::string text = VersionText(info);
    EXPECT_EQ(text, "Quelmo\r\nVer 2.1.1.27");
    EXPECT_EQ(text.find("1.0.0.0"), std::string::npos);
}

TEST_F(BuiltBinary, WithTheSectionRemovedThereIsNoExtraText) {
    const fs::path copy = Copy("quelmo-bare");
    const std::string command = std::string(QUELMO_OBJCOPY) + " --remove-section " +
                                std::string(kVersionSection) + " '" + copy.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_FALSE(ReadElfSection(copy.string(), kVersionSection));
    EXPECT_FALSE(ReadVersionInfo(copy.string()));
    EXPECT_EQ(VersionText(ReadVersionInfo(copy.string())), "");
    // The rest of the file is still a readable ELF file. (A small section every build has:
    // the reader refuses sections over its bound, and a sanitized build's code is larger.)
    EXPECT_TRUE(ReadElfSection(copy.string(), ".interp"));
}

TEST_F(BuiltBinary, DamagedOrForeignFilesGiveNothing) {
    const std::vector<char> whole = Bytes(QUELMO_BINARY);
    ASSERT_GT(whole.size(), 4096u);

    const fs::path missing = dir_ / "missing";
    const fs::path empty = dir_ / "empty";
    const fs::path text = dir_ / "text";
    const fs::path head = dir_ / "head";
    const fs::path noHeaders = dir_ / "no-headers";
    const fs::path badNames = dir_ / "bad-names";
    Write(empty, {});
    Write(text, {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
    Write(head, std::vector<char>(whole.begin(), whole.begin() + 4096));
    // The section headers sit at the end of a linked file: cut them off.
    Write(noHeaders, std::vector<char>(whole.begin(), whole.end() - 64));
    // e_shstrndx (64-bit header offset 0x3E) pointing past the last section.
    std::vector<char> names = whole;
    names[0x3E] = static_cast<char>(0xFE);
    names[0x3F] = static_cast<char>(0xFF);
    Write(badNames, names);

    for (const fs::path& p : {missing, empty, text, head, noHeaders, badNames, dir_}) {
        EXPECT_FALSE(ReadVersionInfo(p.string())) << p;
        EXPECT_EQ(VersionText(ReadVersionInfo(p.string())), "") << p;
    }
}

} // namespace
} // namespace quelmo
