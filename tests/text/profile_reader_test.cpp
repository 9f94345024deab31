/*
 * Pins down, case by case, how os::ReadProfileString and os::FindProfileString pick a value out of
 * INI text held in memory: name matching, trimming, quotes, line ends, byte-order marks, comments,
 * sections, the length cut and NULs. Every test passes text straight in, so no file is read. Utf16
 * builds UTF-16 input, and Message fixes the section to "message". ReadProfileString answers a
 * missing key with an empty string, just as it answers an empty value, so only FindProfileString
 * can tell the two apart.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/profile_rules.h"
#include "text/text_lookup.h"

namespace tarnwick {
namespace {

using os::ReadProfileString;
using os::FindProfileString;

// The text as a UTF-16 file with its byte-order mark.
std::string Utf16(std::u16string_view text, bool bigEndian) {
    // FE FF marks big-endian and FF FE little-endian UTF-16; the mark comes first so the reader
    // knows the byte order before any text.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        // Each code unit is split into two bytes: for U+00E9 high is 0x00 and low is 0xE9, so
        // little-endian writes E9 00 and big-endian writes 00 E9.
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// Reads section "message" with key "1020" unless another key is given, the pair most tests here
// ask about.
std::string Message(std::string_view ini, std::string_view key = "1020") {
    return ReadProfileString(ini, "message", key);
}

TEST(ProfileReader, NamesMatchWithoutRegardToCase) {
    EXPECT_EQ(ReadProfileString("[MESSAGE]\n1020=a\n", "message", "1020"), "a");
    EXPECT_EQ(ReadProfileString("[Message]\n1020=a\n", "message", "1020"), "a");
    EXPECT_EQ(ReadProfileString("[message]\n1020=a\n", "MeSsAgE", "1020"), "a");
    EXPECT_EQ(ReadProfileString("[s]\nKeyName=v\n", "S", "kEYnAME"), "v");
    // Names must match whole: "messages" is not "message" and "10200" is not "1020", so neither is
    // found by prefix.
    EXPECT_EQ(ReadProfileString("[messages]\n1020=a\n", "message", "1020"), "");
    EXPECT_EQ(ReadProfileString("[message]\n10200=a\n", "message", "1020"), "");
}

TEST(ProfileReader, BlanksAroundNamesEqualsAndValueAreDropped) {
    EXPECT_EQ(Message("[message]\n  1020  =   two words  \n"), "two words");
    EXPECT_EQ(Message("[message]\n\t1020\t=\tx\t\n"), "x");
    EXPECT_EQ(Message("  [ message ]  \n1020=x\n"), "x");
    // Only blanks at the ends of the value are dropped; those inside it stay as written.
    EXPECT_EQ(Message("[message]\n1020=  inner   blanks stay  \n"), "inner   blanks stay");
}

TEST(ProfileReader, ValueIsEverythingAfterTheFirstEquals) {
    // Only the first '=' splits name from value, and a ';' after it belongs to the value rather
    // than starting a comment.
    EXPECT_EQ(Message("[message]\n1020=a=b = c\n"), "a=b = c");
    EXPECT_EQ(Message("[message]\n1020==\n"), "=");
    EXPECT_EQ(Message("[message]\n1020=; not a comment\n"), "; not a comment");
}

TEST(ProfileReader, OnePairOfMatchingQuotesIsRemoved) {
    // Blanks are trimmed before quotes are checked, so blanks inside the quotes survive. Only the
    // outermost pair is stripped, and only when the first and last characters are the same quote;
    // a lone quote, mismatched quotes or quotes inside the value stay.
    EXPECT_EQ(Message("[message]\n1020=\"quoted\"\n"), "quoted");
    EXPECT_EQ(Message("[message]\n1020='single'\n"), "single");
    EXPECT_EQ(Message("[message]\n1020=  \"  keeps blanks  \"  \n"), "  keeps blanks  ");
    EXPECT_EQ(Message("[message]\n1020=\"\"twice\"\"\n"), "\"twice\"");
    EXPECT_EQ(Message("[message]\n1020=\"mixed'\n"), "\"mixed'");
    EXPECT_EQ(Message("[message]\n1020=\"open\n"), "\"open");
    EXPECT_EQ(Message("[message]\n1020=\"\n"), "\"");
    EXPECT_EQ(Message("[message]\n1020=\"\"\n"), "");
    EXPECT_EQ(Message("[message]\n1020=say \"hi\"\n"), "say \"hi\"");
}

TEST(ProfileReader, LineEndsOfEveryKind) {
    const std::string crlf = "[title]\r\n100=T\r\n[message]\r\n1020=first\r\n1021=second\r\n";
    EXPECT_EQ(Message(crlf), "first");
    EXPECT_EQ(Message(crlf, "1021"), "second");
    // A bare CR ends a line just as CRLF and LF do, and a last line with no line end is still
    // read.
    EXPECT_EQ(Message("[message]\r1020=cr\r1021=only\r", "1021"), "only");
    EXPECT_EQ(Message("[message]\n1020=no line end"), "no line end");
    EXPECT_EQ(Message("[message]\r\n1020=no line end"), "no line end");
    EXPECT_EQ(Message("[message]\n\n\n1020=after blank lines\n\n"), "after blank lines");
}

TEST(ProfileReader, ByteOrderMarks) {
    EXPECT_EQ(ReadProfileString("\xEF\xBB\xBF[title]\r\n100=T\r\n", "title", "100"), "T");
    EXPECT_EQ(Message("\xEF\xBB\xBF[message]\n1020=caf\xC3\xA9\n"), "caf\xC3\xA9");

    // UTF-16 input of either byte order comes out as UTF-8: U+00E9 becomes C3 A9 and U+20AC
    // becomes E2 82 AC.
    EXPECT_EQ(Message(Utf16(u"[message]\n1020=\u00E9\u20AC\n", false)), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Message(Utf16(u"[message]\r\n1020=\u00E9\u20AC", true)), "\xC3\xA9\xE2\x82\xAC");
}

TEST(ProfileReader, Utf16SurrogatesPairUpAndStrayHalvesAreReplaced) {
    // The emoji is a surrogate pair and becomes one four-byte UTF-8 character. The lone 0xD800 and
    // the odd trailing byte each become U+FFFD (EF BF BD), and the x between them survives.
    std::u16string text = u"[message]\n1020=\U0001F600";
    text += char16_t{0xD800};
    text += u"x";
    std::string bytes = Utf16(text, false);
    bytes += '\x01';  // half of a code unit
    EXPECT_EQ(Message(bytes), "\xF0\x9F\x98\x80\xEF\xBF\xBDx\xEF\xBF\xBD");
}

TEST(ProfileReader, CommentsAndLinesWithoutEqualsDefineNothing) {
    const std::string ini =
        "[message]\n"
        "; 1020=commented out\n"
        ";1021=commented out\n"
        "1022\n"
        "just words\n"
        "1023=after the noise\n";
    // Lines starting with ';' and lines with no '=' set no key, whatever they hold, and the key
    // after them is still found.
    EXPECT_EQ(Message(ini, "1020"), "");
    EXPECT_EQ(Message(ini, "1021"), "");
    EXPECT_EQ(Message(ini, "1022"), "");
    EXPECT_EQ(Message(ini, "1023"), "after the noise");
}

TEST(ProfileReader, KeysBelongToTheirOwnSectionOnly) {
    const std::string ini =
        "1020=before any section\n"
        "[control]\n"
        "1020=control text\n"
        "[message]\n"
        "1021=message text\n"
        "[message\n"
        "1022=under a broken header\n";
    // A key above every section header belongs to no section, so it is not found under "message".
    EXPECT_EQ(Message(ini, "1020"), "");
    EXPECT_EQ(ReadProfileString(ini, "control", "1020"), "control text");
    EXPECT_EQ(Message(ini, "1021"), "message text");
    // A line without the closing bracket opens no section.
    EXPECT_EQ(Message(ini, "1022"), "under a broken header");
    EXPECT_EQ(ReadProfileString(ini, "missing", "1020"), "");
}

TEST(ProfileReader, SectionLineMayCarryTextBehindTheBracket) {
    EXPECT_EQ(Message("[message] ; texts for boxes\n1020=x\n"), "x");
}

TEST(ProfileReader, TheFirstSectionAndTheFirstKeyOfANameWin) {
    const std::string ini =
        "[message]\n"
        "1020=first\n"
        "1020=second\n"
        "[title]\n"
        "100=T\n"
        "[MESSAGE]\n"
        "1020=third\n"
        "1021=only in the repeated section\n";
    // A repeated section name, in any case, is skipped whole: its keys are not found even where
    // the first section lacks them. A repeated key keeps its first value.
    EXPECT_EQ(Message(ini, "1020"), "first");
    EXPECT_EQ(Message(ini, "1021"), "");
    EXPECT_EQ(ReadProfileString(ini, "title", "100"), "T");
}

TEST(ProfileReader, EmptyValuesAreEmpty) {
    EXPECT_EQ(Message("[message]\n1020=\n1021=x\n"), "");
    EXPECT_EQ(Message("[message]\n1020=   \n"), "");
    EXPECT_EQ(Message(""), "");
    // An empty key name matches a line whose name is empty.
    EXPECT_EQ(ReadProfileString("[message]\n=x\n", "message", ""), "x");
}

TEST(ProfileReader, FindTellsAMissingKeyFromAnEmptyValue) {
    const std::string ini = "[message]\n1020=\n1021\n";
    // Returns an empty string for a key present with nothing after '=', but nullopt for a line
    // without '=', an absent key or an absent section.
    EXPECT_EQ(FindProfileString(ini, "message", "1020"), std::optional<std::string>(""));
    EXPECT_EQ(FindProfileString(ini, "message", "1021"), std::nullopt);
    EXPECT_EQ(FindProfileString(ini, "message", "1022"), std::nullopt);
    EXPECT_EQ(FindProfileString(ini, "title", "1020"), std::nullopt);
}

TEST(ProfileReader, ValuesAreCutAt259Characters) {
    const std::string long300(300, 'v');
    // A 300-character value is cut to 259 characters; wrapping it in quotes gives the same result,
    // and a value of exactly 259 is kept whole.
    EXPECT_EQ(Message("[message]\n1020=" + long300 + "\n"), std::string(259, 'v'));
    EXPECT_EQ(Message("[message]\n1020=\"" + long300 + "\"\n"), std::string(259, 'v'));
    const std::string exact(259, 'e');
    EXPECT_EQ(Message("[message]\n1020=" + exact), exact);
}

TEST(ProfileReader, TheCutNeverSplitsAUtf8Character) {
    // 258 ASCII bytes plus the two-byte character make 260, one over 259, so the whole character
    // goes rather than half of it.
    const std::string a258(258, 'a');
    // "é" is two bytes and would straddle the limit.
    EXPECT_EQ(Message("[message]\n1020=" + a258 + "\xC3\xA9tail\n"), a258);
    const std::string a257(257, 'a');
    // "€" is three bytes: two of them would fit.
    EXPECT_EQ(Message("[message]\n1020=" + a257 + "\xE2\x82\xACtail\n"), a257);
    // Ending exactly on a character boundary keeps the character.
    EXPECT_EQ(Message("[message]\n1020=" + a257 + "\xC3\xA9tail\n"), a257 + "\xC3\xA9");
    // Bytes that are no UTF-8 at all are cut where they lie.
    const std::string garbage(300, '\x80');
    // 0x80 bytes start no UTF-8 character, so no boundary is sought and the cut falls at exactly
    // 259.
    EXPECT_EQ(Message("[message]\n1020=" + garbage), std::string(259, '\x80'));
}

// As in the system reader's C strings: quotes are looked for only after
// the cut, and a name ends at its NUL too.
TEST(ProfileReader, ANulEndsANameOrAValue) {
    using namespace std::string_literals;
    EXPECT_EQ(Message("[message]\n1020=ab\0cd\n"s), "ab");
    // The cut at the NUL leaves "\"ab", whose first and last characters differ, so no quote is
    // removed. In the next case the pair closes before the NUL and is removed.
    EXPECT_EQ(Message("[message]\n1020=\"ab\0cd\"\n"s), "\"ab");
    EXPECT_EQ(Message("[message]\n1020='ab'\0cd\n"s), "ab");
    EXPECT_EQ(Message("[message]\n1020=\"\0\"\n"s), "\"");
    EXPECT_EQ(Message("[message]\n1020\0junk=named\n"s), "named");
    // The header's name stops at the NUL, yet the line still opens a section because its closing
    // bracket lies after the NUL.
    EXPECT_EQ(Message("[message\0junk]\n1020=in the section\n"s), "in the section");
}

TEST(ProfileReader, HugeLinesAndGarbageGiveBoundedTexts) {
    // A 100000-character line without '=' is skipped and a 100000-character value is cut to 259
    // characters; neither keeps the next key from being read.
    const std::string huge(100'000, 'h');
    const std::string ini = "[message]\n" + huge + "\n1020=" + huge + "\n1021=after\n";
    EXPECT_EQ(Message(ini, "1020"), std::string(259, 'h'));
    EXPECT_EQ(Message(ini, "1021"), "after");

    // The fixed seed gives every run the same 50 random blocks of 20000 bytes. Whatever the bytes,
    // each answer, including the one for the empty key, stays within kMaxTextLength.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 50; ++round) {
        std::string garbage = "[message]\n";
        for (int i = 0; i < 20'000; ++i) {
            garbage += static_cast<char>(byte(random));
        }
        for (const std::string_view key : {"1020", "1021", "100", ""}) {
            EXPECT_LE(Message(garbage, key).size(), kMaxTextLength);
        }
    }
}

}  // namespace
}  // namespace tarnwick
