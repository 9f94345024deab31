#include "support/json_text.h"

#include <gtest/gtest.h>

namespace tarnwick::cli {
namespace {

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
    EXPECT_EQ(JsonString(""), "\"\"");
    EXPECT_EQ(JsonString("plain text"), "\"plain text\"");
    EXPECT_EQ(JsonString("say \"hi\" \\ bye"), "\"say \\\"hi\\\" \\\\ bye\"");
    EXPECT_EQ(JsonString("a\nb\rc\td"), "\"a\\nb\\rc\\td\"");
    EXPECT_EQ(JsonString(std::string("\0\x01\x1f\x7f", 4)), "\"\\u0000\\u0001\\u001f\\u007f\"");
}

TEST(JsonString, KeepsWellFormedUtf8) {
    EXPECT_EQ(JsonString("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"), "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"");
    EXPECT_EQ(JsonString("\xF4\x8F\xBF\xBF"), "\"\xF4\x8F\xBF\xBF\"");  // U+10FFFF, the last code point
}

// An escape such as \u00e9 would name a different, real character.
TEST(JsonString, EveryByteOfMalformedUtf8BecomesTheReplacementCharacter) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    EXPECT_EQ(JsonString("\x80"), "\"" + r + "\"");                          // stray continuation
    EXPECT_EQ(JsonString("\xC0\xAF"), "\"" + r + r + "\"");                  // overlong '/'
    EXPECT_EQ(JsonString("\xE0\x80\xAF"), "\"" + r + r + r + "\"");          // overlong, three bytes
    EXPECT_EQ(JsonString("\xED\xA0\x80"), "\"" + r + r + r + "\"");          // surrogate half
    EXPECT_EQ(JsonString("\xF4\x90\x80\x80"), "\"" + r + r + r + r + "\"");  // above U+10FFFF
    EXPECT_EQ(JsonString("\xE2\x82"), "\"" + r + r + "\"");                  // cut short at the end
    EXPECT_EQ(JsonString("\xE2\x82x"), "\"" + r + r + "x\"");                // cut short inside
    EXPECT_EQ(JsonString("\xFF\xC3\xA9"), "\"" + r + "\xC3\xA9\"");           // a good one right after
}

TEST(JsonObject, JoinsFieldsInOrder) {
    EXPECT_EQ(JsonObject().Text(), "{}");
    JsonObject inner;
    inner.AddNumber("n", -5);
    JsonObject outer;
    outer.Add("s", "x\"y").AddNumber("big", 4294967296).AddBool("t", true).AddBool("f", false).AddNull("z").AddRaw(
        "o", inner.Text());
    EXPECT_EQ(outer.Text(),
              "{\"s\": \"x\\\"y\", \"big\": 4294967296, \"t\": true, \"f\": false, \"z\": null, \"o\": {\"n\": -5}}");
}

}  // namespace
}  // namespace tarnwick::cli
