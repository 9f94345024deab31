/*
 * Tests TextLookup, which finds lang.ini beside the executable path an os::Process reports, and
 * LangIniPathBeside, which builds that path. The fixture makes a temporary folder with an empty
 * bin and a current directory holding a decoy lang.ini, so any read of the wrong file shows.
 * FakeProcess lets each test set the executable path. Lookups go through the real system's profile
 * reader and pick up each rewrite of the file.
 */
#include "text/text_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Returns whatever path a test last stored; the file it names need not exist.
class FakeProcess final : public os::Process {
public:
    std::string path;
    std::string ExecutablePath() override { return path; }
};

// Binary mode and truncation leave exactly the given bytes, so a rewrite never keeps the tail of
// an older, longer text.
void WriteFile(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// An executable's folder with a lang.ini, and a current directory elsewhere
// that holds a decoy lang.ini.
class TextLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(folder_.path());
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "elsewhere");
        WriteFile(root_ / "elsewhere" / "lang.ini", "[message]\n1020=from the current directory\n");
        // previous_ is kept so TearDown can restore the working directory that later tests expect.
        previous_ = fs::current_path();
        fs::current_path(root_ / "elsewhere");
        // Points into bin; only the folder is used, so no file named tarnwick has to exist.
        process.path = (root_ / "bin" / "tarnwick").string();
    }
    void TearDown() override { fs::current_path(previous_); }
    fs::path BesideIni() const { return root_ / "bin" / "lang.ini"; }

    // process is declared before lookup, so it is built first and lookup is handed a constructed
    // object.
    FakeProcess process;
    TextLookup lookup{process, os::RealSystem().profiles};

private:
    test::TempDir folder_;
    fs::path root_;
    fs::path previous_;
};

TEST_F(TextLookupTest, ReadsTheFileBesideTheExecutableNeverTheCurrentDirectory) {
    WriteFile(BesideIni(), "[message]\n1020=beside the executable\n");
    EXPECT_EQ(lookup.IniPath(), BesideIni().string());
    EXPECT_EQ(lookup.Lookup("message", "1020"), "beside the executable");

    // With the file gone the text is empty; the decoy in the current directory is not read
    // instead.
    fs::remove(BesideIni());
    EXPECT_EQ(lookup.Lookup("message", "1020"), "");
}

TEST_F(TextLookupTest, ReadsTheFileAfreshAtEveryLookup) {
    WriteFile(BesideIni(), "[message]\n1024=Connected\n");
    EXPECT_EQ(lookup.Lookup("message", "1024"), "Connected");
    WriteFile(BesideIni(), "[message]\n1024=Verbunden\n");
    EXPECT_EQ(lookup.Lookup("message", "1024"), "Verbunden");
}

TEST_F(TextLookupTest, UnusableExecutablePathsMeanAMissingFile) {
    // An empty path gives an empty text, and a bare name has no folder, so IniPath is empty too.
    process.path = "";
    EXPECT_EQ(lookup.Lookup("message", "1020"), "");
    // A bare name would put lang.ini in the current directory.
    process.path = "tarnwick";
    EXPECT_EQ(lookup.IniPath(), "");
    EXPECT_EQ(lookup.Lookup("message", "1020"), "");
}

TEST_F(TextLookupTest, AFolderNamedLikeTheFileGivesEmptyTexts) {
    // A directory in lang.ini's place cannot be read as a file, so the text comes out empty.
    fs::create_directory(BesideIni());
    EXPECT_EQ(lookup.Lookup("message", "1020"), "");
}

TEST_F(TextLookupTest, AHugeFileStillGivesBoundedTexts) {
    WriteFile(BesideIni(), "[message]\n1020=" + std::string(100'000, 'x') + "\n1021=short\n");
    EXPECT_EQ(lookup.Lookup("message", "1020"), std::string(259, 'x'));
    EXPECT_EQ(lookup.Lookup("message", "1021"), "short");
}

TEST_F(TextLookupTest, AFailureBoxShowsTheLongerWordingOnlyWhereTheFileGivesIt) {
    WriteFile(BesideIni(), "[message]\n1032=Sending failed.\n1033=Sending the image failed, and more.\n");
    // 1032 is swapped for 1033 only while 1033 has a non-empty value; any other key comes back as
    // given.
    EXPECT_EQ(lookup.MessageBoxKey("1032"), "1033");
    EXPECT_EQ(lookup.MessageBoxKey("1021"), "1021");
    // An older lang.ini, without 1033 or with an empty one: 1032 still says
    // the transfer failed.
    WriteFile(BesideIni(), "[message]\n1032=Sending failed.\n1033=\n");
    EXPECT_EQ(lookup.MessageBoxKey("1032"), "1032");
    fs::remove(BesideIni());
    EXPECT_EQ(lookup.MessageBoxKey("1032"), "1032");
}

TEST(LangIniPathBeside, TakesTheExecutablesFolder) {
    // The part after the last '/' or '\\' is replaced by lang.ini, and the separator already there
    // is kept.
    EXPECT_EQ(LangIniPathBeside("/opt/tarnwick/bin/tarnwick"), "/opt/tarnwick/bin/lang.ini");
    EXPECT_EQ(LangIniPathBeside("/tarnwick"), "/lang.ini");
    EXPECT_EQ(LangIniPathBeside("C:\\Tools\\Tarnwick.exe"), "C:\\Tools\\lang.ini");
}

TEST(LangIniPathBeside, APathThatDoesNotFit259CharactersIsMissing) {
    // Folder plus "lang.ini" of exactly 259 characters fits; one more does not.
    const std::string folder251 = "/" + std::string(249, 'd') + "/";
    ASSERT_EQ(folder251.size(), 251u);
    // 251 + 8 = 259 characters, exactly at the limit.
    EXPECT_EQ(LangIniPathBeside(folder251 + "tarnwick").size(), 259u);
    // The prefix "/x" makes the folder 253 characters, and 253 + 8 = 261 is over 259, so the path
    // is empty.
    EXPECT_EQ(LangIniPathBeside("/x" + folder251 + "tarnwick"), "");
    // A long file name does not matter, only the folder does.
    EXPECT_EQ(LangIniPathBeside("/bin/" + std::string(400, 'n')), "/bin/lang.ini");
}

}  // namespace
}  // namespace tarnwick
