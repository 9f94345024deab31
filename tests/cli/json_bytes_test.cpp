// A text that is not UTF-8 (a file name byte 0xE9 from a Latin-1 system)
// must not come out as a different, real name: it shows U+FFFD, and its
// bytes go beside it.

#include <gtest/gtest.h>

#include "support/json_text.h"

namespace tarnwick {
namespace {

TEST(JsonObject, TextThatIsNotUtf8KeepsItsBytesBeside) {
    EXPECT_EQ(JsonObject().Add("image", "/fw/caf\xE9.rad").Text(),
              "{\"image\": \"/fw/caf\xEF\xBF\xBD.rad\", \"image_bytes\": \"2f66772f636166e92e726164\"}");
    EXPECT_EQ(JsonObject().Add("image", "/fw/caf\xC3\xA9.rad").Text(), "{\"image\": \"/fw/caf\xC3\xA9.rad\"}");
}

}  // namespace
}  // namespace tarnwick
