/*
 * Runs `tarnwick-cli texts` on lang.ini files written into a temporary directory or shipped under
 * lang/<code>. It checks that every key in kTextKeys is listed, with whether it is present and the
 * text the tool would show. The JSON output is an array with one entry per line; EntryOf picks out
 * a key's line and JsonField reads a field from it. Further cases check that any input bytes give
 * valid JSON, that texts shown on one line fit their controls, that an unreadable file leaves
 * every text missing, and that the default file is the one beside the program.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "text/text_keys.h"
#include "tests/cli/cli_run.h"
#include "tests/support/bin_dir.h"
#include "tests/support/temp_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using test::CliResult;
using test::JsonField;
using test::RunCli;

// The JSON line of one key in the texts array.
std::string EntryOf(const std::string& out, std::string_view section, std::string_view key) {
    // The marker depends on the exact spacing of the output. An entry runs to the next '\n', so
    // each entry must sit on one line. An absent key gives an empty string.
    const std::string marker =
        "{\"section\": \"" + std::string(section) + "\", \"key\": \"" + std::string(key) + "\"";
    const std::size_t start = out.find(marker);
    if (start == std::string::npos) {
        return {};
    }
    return out.substr(start, out.find('\n', start) - start);
}

// Checks lead-byte ranges (C2-DF for two bytes, E0-EF for three, F0-F4 for four), that the
// sequence fits in the text, and that its following bytes are of the form 10xxxxxx. "\xE2\x82" at
// the end fails because three bytes are needed and only two remain.
bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                 : lead >= 0xF0 && lead < 0xF5  ? 4
                                                                                : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t j = 1; j < length; ++j) {
            if ((static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

class TextsCommandTest : public ::testing::Test {
protected:
    // The name may include a subdirectory, as "bin/lang.ini" below.
    std::string WriteIni(const std::string& text, const std::string& name = "lang.ini") {
        const std::string path = dir.File(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    test::TempDir dir;
};

TEST_F(TextsCommandTest, JsonListsEveryKeyWithTheTextTheToolWouldShow) {
    // A byte-order mark, an upper-case section name, CRLF line ends, a quoted value with inner
    // spaces, an empty value, inner quotes, and a last line without a line end.
    const std::string ini = WriteIni(
        "\xEF\xBB\xBF[TITLE]\r\n"
        "100 = \"  Quoted Title  \"\r\n"
        "[message]\r\n"
        "1020=\r\n"
        "1029=Dated \"image\"\r\n"
        "1032=last line without an end");
    const CliResult result = RunCli({"texts", "--ini", ini, "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.front(), '[');
    for (const TextKey& key : kTextKeys) {
        EXPECT_FALSE(EntryOf(result.out, key.section, key.key).empty()) << key.key;
    }
    // The section is matched whatever its case, and the outer quotes are removed while the spaces
    // inside them stay.
    EXPECT_EQ(JsonField(EntryOf(result.out, "title", "100"), "text"), "\"  Quoted Title  \"");
    // An empty value still counts as present.
    EXPECT_EQ(JsonField(EntryOf(result.out, "message", "1020"), "present"), "true");
    EXPECT_EQ(JsonField(EntryOf(result.out, "message", "1020"), "text"), "\"\"");
    EXPECT_EQ(JsonField(EntryOf(result.out, "message", "1029"), "text"), "\"Dated \\\"image\\\"\"");
    // The last line is read even without a line end.
    EXPECT_EQ(JsonField(EntryOf(result.out, "message", "1032"), "text"), "\"last line without an end\"");
    EXPECT_EQ(JsonField(EntryOf(result.out, "message", "1021"), "present"), "false");
    EXPECT_EQ(JsonField(EntryOf(result.out, "control", "1003"), "present"), "false");
}

TEST_F(TextsCommandTest, AnyBytesGiveValidJson) {
    // Control bytes, a tab, a quote, a backslash, 0xFF, a good "é", and a lone lead byte before
    // '\n'. Key 1021 is a three-byte sequence cut after two bytes. The 4096 bytes after them
    // follow (i * 37) % 251, which spreads over many byte values.
    std::string garbage = "[message]\n1020=a\x01\x1f\x7f\t\"\\b\xFF\xC3\xA9\xC3\n1021=\xE2\x82\n";
    for (int i = 0; i < 4096; ++i) {
        garbage += static_cast<char>((i * 37) % 251);
    }
    const CliResult result = RunCli({"texts", "--ini", WriteIni(garbage), "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Every output byte below 0x20 other than the newline between entries must be escaped; the
    // expected text below shows that 0x7f is escaped too.
    EXPECT_TRUE(IsValidUtf8(result.out));
    for (const char c : result.out) {
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << int{c};
    }
    // 0xFF and the lone 0xC3 each become U+FFFD, while the good "é" stays as it is.
    EXPECT_EQ(JsonField(EntryOf(result.out, "message", "1020"), "text"),
              "\"a\\u0001\\u001f\\u007f\\t\\\"\\\\b\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\"");
    // text_bytes holds the raw bytes in hex, since the text shown is no longer the same bytes.
    EXPECT_EQ(JsonField(EntryOf(result.out, "message", "1020"), "text_bytes"), "\"61011f7f09225c62ffc3a9c3\"");
    // The cut sequence gives one U+FFFD per byte, two in all.
    EXPECT_EQ(JsonField(EntryOf(result.out, "message", "1021"), "text"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST_F(TextsCommandTest, TextOutputMarksMissingKeysAndShowsBlanks) {
    // Only key 1024 is written, so every other key is missing. Its single-quoted value is shown
    // between double quotes so the blanks can be seen.
    const CliResult result = RunCli({"texts", "--ini", WriteIni("[message]\n1024=' padded '\n")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("\" padded \""), std::string::npos) << result.out;
    const std::string tally =
        std::to_string(kTextKeys.size()) + " keys, " + std::to_string(kTextKeys.size() - 1) + " missing";
    EXPECT_NE(result.out.find(tally), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("MISSING"), std::string::npos);
}

// One file to check, either a shipped language or a written text, with the expected exit code and
// the key expected not to fit.
struct FitCase {
    const char* name;
    const char* language;  // a shipped lang/<code>/lang.ini, or
    const char* written;   // the text of one written for the test
    int exitCode;
    const char* tooLong;   // the one key named as too long, if any
};

std::ostream& operator<<(std::ostream& out, const FitCase& c) { return out << c.name; }

class TextsFit : public TextsCommandTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(TextsFit, EveryTextShownOnALineFitsItsControl) {
    const FitCase& c = GetParam();
    const std::string ini = c.language != nullptr
                                ? std::string(TARNWICK_SOURCE_DIR) + "/lang/" + c.language + "/lang.ini"
                                : WriteIni(c.written);
    const CliResult result = RunCli({"texts", "--ini", ini, "--json"});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    // Some text fits in every case, so the fit check ran.
    EXPECT_NE(result.out.find("\"fits\": true"), std::string::npos) << result.out;
    if (c.tooLong == nullptr) {
        // Without a too-long key, every key is present, every text fits, and stderr stays empty.
        EXPECT_EQ(result.out.find("\"present\": false"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("\"fits\": false"), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "");
        return;
    }
    EXPECT_EQ(JsonField(EntryOf(result.out, "message", c.tooLong), "fits"), "false") << result.out;
    // The room of the control, in dialog units, is given for the key that does not fit.
    EXPECT_EQ(JsonField(EntryOf(result.out, "message", c.tooLong), "room"), "98");
    EXPECT_NE(result.err.find("[message] " + std::string(c.tooLong) + " does not fit"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(" of 98 dialog units of control 1005"), std::string::npos) << result.err;
    // Exactly one line on stderr: only the too-long key is reported, not the keys missing from the
    // written file.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// Exit 65 is expected only when a text does not fit.
INSTANTIATE_TEST_SUITE_P(
    Files, TextsFit,
    ::testing::Values(FitCase{"English", "en", nullptr, 0, nullptr}, FitCase{"German", "de", nullptr, 0, nullptr},
                      FitCase{"Korean", "ko", nullptr, 0, nullptr},
                      // The end line's text of older releases, cut in the window.
                      FitCase{"EndLineTooLong", nullptr,
                              "[control]\n1001=Close\n[message]\n1030=The image was sent completely.\n"
                              "1032=Sending failed.\n",
                              65, "1030"}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// A missing file and a directory both exit 66 with every text missing.
TEST_F(TextsCommandTest, AnUnreadableFileMeansEveryTextIsMissing) {
    for (const std::string& path : {dir.File("none.ini"), dir.path()}) {
        const CliResult result = RunCli({"texts", "--ini", path, "--json"});
        EXPECT_EQ(result.exitCode, 66) << path;
        EXPECT_EQ(result.out.find("\"present\": true"), std::string::npos);
        EXPECT_NE(result.err.find("cannot read"), std::string::npos) << result.err;
    }
}

// The program is copied into bin/ and run from work/, which holds its own lang.ini, so the two
// places can be told apart.
TEST_F(TextsCommandTest, TheDefaultFileIsTheOneBesideTheProgram) {
    fs::create_directory(dir.File("bin"));
    fs::create_directory(dir.File("work"));
    const std::string program = dir.File("bin/tarnwick-cli");
    fs::copy_file(test::BinPath("tarnwick-cli"), program);
    WriteIni("[title]\n100=beside the program\n", "bin/lang.ini");
    WriteIni("[title]\n100=in the current directory\n", "work/lang.ini");

    const CliResult result = RunCli({"texts", "--json"}, dir.File("work"), program);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(JsonField(EntryOf(result.out, "title", "100"), "text"), "\"beside the program\"");

    fs::remove(dir.File("bin/lang.ini"));
    // With bin/lang.ini gone the command exits 66 even though work/lang.ini exists, so the current
    // directory is not searched.
    const CliResult missing = RunCli({"texts", "--json"}, dir.File("work"), program);
    EXPECT_EQ(missing.exitCode, 66);
    EXPECT_EQ(JsonField(EntryOf(missing.out, "title", "100"), "present"), "false");
}

}  // namespace
}  // namespace tarnwick
