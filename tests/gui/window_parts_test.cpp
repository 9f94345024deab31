// The window's pure pieces: the minimised-icon arithmetic, the file filter
// and the drop test, the UTF-8 cut, the layout of both templates, and what
// the device chooser offers and keeps.

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/device_chooser.h"
#include "ui/file_filter.h"
#include "app/icon_placement.h"
#include "app/system_command.h"
#include "text/text_keys.h"
#include "platform/profile_rules.h"
#include "text/text_lookup.h"
#include "support/utf8_text.h"
#include "resources/dialog_template.h"
#include "resources/ico_writer.h"
#include "resources/resource_ids.h"
#include "resources/resource_strings.h"

namespace tarnwick {
namespace {

using os::ReadProfileString;

TEST(MinimisedIcon, CentresWithDivisionTowardZero) {
    // A 32-pixel icon: (w - 32 + 1) / 2, and -1 / 2 is 0, not -1.
    EXPECT_EQ(CentredIconOrigin(32, 32, 32, 32).x, 0);
    EXPECT_EQ(CentredIconOrigin(33, 32, 32, 32).x, 1);
    EXPECT_EQ(CentredIconOrigin(34, 32, 32, 32).x, 1);
    EXPECT_EQ(CentredIconOrigin(31, 32, 32, 32).x, 0);
    EXPECT_EQ(CentredIconOrigin(30, 32, 32, 32).x, 0);
    // (28 - 32 + 1) / 2 is -3 / 2, which truncates to -1. A window three pixels narrower than the
    // icon is the first case that puts the icon left of the origin; 30 gives -1 / 2, which is
    // still 0.
    EXPECT_EQ(CentredIconOrigin(28, 32, 32, 32).x, -1);
    // Height follows the same rule, independently of width.
    const IconOrigin origin = CentredIconOrigin(160, 99, 48, 48);
    // (160 - 48 + 1) / 2 = 113 / 2 = 56, and (99 - 48 + 1) / 2 = 52 / 2 = 26.
    EXPECT_EQ(origin.x, 56);
    EXPECT_EQ(origin.y, 26);
}

TEST(ImageFilter, MatchesTheExtensionInEveryLetterCase) {
    // Each of the three letters can be upper or lower case, so "rad" yields 2 * 2 * 2 = 8 patterns
    // of the form "*.xxx".
    const std::string patterns = AnyCasePatterns("rad");
    for (const char* variant : {"*.rad", "*.raD", "*.rAd", "*.rAD", "*.Rad", "*.RaD", "*.RAd", "*.RAD"}) {
        EXPECT_NE(patterns.find(variant), std::string::npos) << variant;
    }
    // Each pattern is five characters and they are joined by single ';' separators, as the "r1"
    // case shows: 8 * 5 + 7 = 47.
    EXPECT_EQ(patterns.size(), 8 * 5 + 7);  // eight patterns, seven separators
    EXPECT_EQ(ImageFileFilter(), "rad file (*.rad) |" + patterns);
    // Digits have no case and do not multiply the list.
    EXPECT_EQ(AnyCasePatterns("r1"), "*.r1;*.R1");
}

TEST(DroppedFiles, OnlyRadFilesInAnyCaseAreImages) {
    // Only the last extension counts and it is compared without case. "fw.rad.txt" ends in txt,
    // "fwrad" has no dot, and the empty path has no extension at all.
    EXPECT_TRUE(HasImageExtension("/data/fw.rad"));
    EXPECT_TRUE(HasImageExtension("/data/FW.RAD"));
    EXPECT_TRUE(HasImageExtension("/data/fw.RaD"));
    EXPECT_FALSE(HasImageExtension("/data/fw.rad.txt"));
    EXPECT_FALSE(HasImageExtension("/data/fwrad"));
    EXPECT_FALSE(HasImageExtension("/data/fw.ra"));
    EXPECT_FALSE(HasImageExtension(""));
}

TEST(Utf8Cut, DropsOnlyAnIncompleteLastCharacter) {
    const std::string korean = "\xEC\x9D\xB4";  // one three-byte character
    // A complete trailing sequence is kept. A lead byte followed by fewer continuation bytes than
    // it announces is dropped together with them.
    EXPECT_EQ(WithoutIncompleteUtf8Tail("ab" + korean), "ab" + korean);
    EXPECT_EQ(WithoutIncompleteUtf8Tail("ab" + korean.substr(0, 2)), "ab");
    EXPECT_EQ(WithoutIncompleteUtf8Tail("ab" + korean.substr(0, 1)), "ab");
    EXPECT_EQ(WithoutIncompleteUtf8Tail("ab\xC3"), "ab");
    EXPECT_EQ(WithoutIncompleteUtf8Tail("ab\xC3\xA4"), "ab\xC3\xA4");
    // A four-byte lead with only two continuations leaves nothing, because the cut sequence is the
    // whole string.
    EXPECT_EQ(WithoutIncompleteUtf8Tail("\xF0\x9F\x98"), "");
    EXPECT_EQ(WithoutIncompleteUtf8Tail(""), "");
    // Bytes that are not UTF-8 at all are left for the caller to judge.
    EXPECT_EQ(WithoutIncompleteUtf8Tail("ab\x80\x80"), "ab\x80\x80");
    // 0xE9 has the form of a three-byte lead with nothing after it, so a Latin-1 é is cut as an
    // incomplete tail. This is unlike the stray continuation bytes above, which have no lead and
    // stay.
    EXPECT_EQ(WithoutIncompleteUtf8Tail("caf\xE9"), "caf");
}

TEST(Utf8Check, AcceptsWellFormedTextOnly) {
    EXPECT_TRUE(IsValidUtf8("plain"));
    // Two-, three- and four-byte sequences in one string must all pass.
    EXPECT_TRUE(IsValidUtf8("Schlie\xC3\x9F" "en \xEB\x8B\xAB\xEA\xB8\xB0 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(IsValidUtf8("caf\xE9"));          // Latin-1
    EXPECT_FALSE(IsValidUtf8("\xEB\x8B"));         // cut short
    EXPECT_FALSE(IsValidUtf8("\x80"));              // stray continuation
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));         // overlong '/'
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80")); // above U+10FFFF
}

TEST(SystemCommands, OnlyTheAboutIdOpensTheAboutBox) {
    // The accepted values run from 0x10 to 0x1F, and the neighbours on both sides, 0x0F and 0x20,
    // are refused.
    EXPECT_TRUE(OpensAboutBox(0x10));
    EXPECT_TRUE(OpensAboutBox(0x1F));  // the system may set the low bits
    EXPECT_FALSE(OpensAboutBox(0x20));
    EXPECT_FALSE(OpensAboutBox(0x0F));
    EXPECT_FALSE(OpensAboutBox(0xF060));  // close
    EXPECT_FALSE(OpensAboutBox(0xF010));  // move
}

// Two devices with the same IDs, the second one this user may not open; one
// whose interface 0 begins with an IN endpoint; one of another kind.
class ListedBus final : public os::UsbBus {
public:
    std::string Version() override { return "libusb 1.0.0"; }
    std::vector<os::UsbDevice> List() override {
        const os::UsbEndpoint bulkOut{0x01, 0x02, 512};
        const os::UsbEndpoint bulkIn{0x81, 0x02, 512};
        os::UsbDevice mayNotOpen{0x1234, 0x5678, "1-6", "", "", "", 0xff, {bulkOut, bulkIn}, true, true};
        os::UsbDevice sendable{0x1234, 0x5678, "1-4", "Maker", "Receiver", "", 0xff, {bulkOut, bulkIn}, true, false};
        os::UsbDevice inFirst{0xabcd, 0x0001, "2-1", "", "Logger", "", 0xff, {bulkIn, bulkOut}, true, false};
        os::UsbDevice keyboard{0x046d, 0xc31c, "1-2", "", "Keyboard", "", 0x03, {bulkIn}, false, false};
        // The page does not keep this order. It lists the 1-4 device before the 1-6 one and leaves
        // out the class-0x03 keyboard, as the chooser test shows.
        return {mayNotOpen, sendable, inFirst, keyboard};
    }
    // The chooser tests only list devices, so finding, opening and attachment are left empty.
    std::vector<os::UsbDevice> Find(std::uint16_t, std::uint16_t) override { return {}; }
    os::UsbOpening Open(std::uint16_t, std::uint16_t, const std::string&) override { return {}; }
    bool Attached(const std::string&) override { return false; }
};

// Keeps the settings file's text in memory; nullopt when there is none.
class KeptSettings final : public os::LinkSettings {
public:
    std::optional<std::string> UsbVariable() override { return std::nullopt; }
    std::string Path() override { return "/settings/usb"; }
    bool Save(const std::string&, const std::string& text) override {
        // A refused save leaves kept as it was, so a failed write cannot pass for a kept choice.
        if (!writable) {
            return false;
        }
        kept = text;
        return true;
    }
    bool Forget(const std::string&) override {
        kept.reset();
        return true;
    }
    bool Exists(const std::string&) override { return kept.has_value(); }

    // The file starts out holding "earlier\n". A choice that writes nothing can then be told from
    // one that wrote or removed the file.
    std::optional<std::string> kept = "earlier\n";
    bool writable = true;
};

DeviceChooserPage PageOf(const DeviceChooser& chooser) {
    // The lookup returns "T" plus the key for the message section and "C" plus the key for any
    // other. For example, "T1052" reads as message 1052 and "C1001" as control text 1001, so each
    // expected string shows where its text came from.
    return chooser.Page([](std::string_view section, std::string_view key) {
        return std::string(section == "message" ? "T" : "C") + std::string(key);
    });
}

ResolvedChoice InForce(const char* text) {
    // A default ResolvedChoice stands for the maker's library. Callers pass only texts that parse,
    // since the parse result is dereferenced unchecked.
    ResolvedChoice resolved;
    if (text != nullptr) {
        resolved.choice = *ParseLinkChoice(text);
    }
    return resolved;
}

TEST(DeviceChooser, OffersTheLibraryAndEveryCandidateAndKeepsAChoiceAsUsbUseDoes) {
    ListedBus bus;
    const DeviceChooser chooser(UsbCandidates(bus), InForce(nullptr), false);
    const DeviceChooserPage page = PageOf(chooser);
    // The library row comes first, then the three devices that can be listed for an image. The
    // keyboard is not offered.
    ASSERT_EQ(page.rows.size(), 4u);
    EXPECT_EQ(page.rows[0].text, "T1052");
    EXPECT_EQ(page.rows[1].text, "1234:5678  1-4  Maker  Receiver");
    // Empty maker and product strings are left out with their separators, and the device this user
    // may not open is marked with message 1054.
    EXPECT_EQ(page.rows[2].text, "1234:5678  1-6 (T1054)");
    EXPECT_EQ(page.rows[3].text, "abcd:0001  2-1  Logger (T1053)");
    EXPECT_EQ(page.preselected, 0u);
    // With the constructor's last flag false the page carries no note. The preselection cases pass
    // true and get message 1057.
    EXPECT_TRUE(page.note.empty());
    EXPECT_EQ(page.closeLabel, "C1001");
    // Only the device this user may not open offers the rule that lets them.
    EXPECT_EQ(page.rows[2].udevRule, UdevRuleLine({0x1234, 0x5678}));
    for (const std::size_t row : {0u, 1u, 3u}) {
        EXPECT_TRUE(page.rows[row].udevRule.empty()) << row;
    }

    // Devices with the same IDs are told apart by their port; the library
    // is chosen by removing the file; a device that cannot take an image
    // is not chosen at all.
    struct Expected {
        std::size_t row;
        bool kept;
        std::optional<std::string> text;
    };
    // Row 1 writes the IDs, one space, the port and a newline. Row 0, the library, removes the
    // file, so kept becomes nullopt. Row 3, whose interface begins with an IN endpoint, is refused
    // and leaves "earlier\n" in place.
    for (const Expected& expected : {Expected{1, true, "1234:5678 1-4\n"}, Expected{2, true, "1234:5678 1-6\n"},
                                     Expected{0, true, std::nullopt}, Expected{3, false, "earlier\n"}}) {
        // Each case gets a fresh settings object, so every one starts from "earlier\n".
        KeptSettings settings;
        EXPECT_EQ(chooser.Choose(expected.row, settings), expected.kept) << expected.row;
        EXPECT_EQ(settings.kept, expected.text) << expected.row;
    }
    // A file that could not be written is told, never taken as kept.
    KeptSettings readOnly;
    readOnly.writable = false;
    // Save returning false makes Choose return false as well.
    EXPECT_FALSE(chooser.Choose(1, readOnly));
}

struct InForceCase {
    const char* name;
    const char* choice;  // null: the maker's library
    bool unreadable;
    // nullopt means no row is preselected.
    std::optional<std::size_t> preselected;
    std::size_t rows;
};

class DeviceChooserPreselects : public ::testing::TestWithParam<InForceCase> {};

TEST_P(DeviceChooserPreselects, TheChoiceInForce) {
    const InForceCase& c = GetParam();
    ListedBus bus;
    ResolvedChoice current = InForce(c.choice);
    // Setting a problem marks the saved choice as unreadable. With no choice parsed, the expected
    // preselection is none rather than the library row.
    if (c.unreadable) {
        current.problem = "the settings file cannot be read";
    }
    const DeviceChooserPage page = PageOf(DeviceChooser(UsbCandidates(bus), current, true));
    EXPECT_EQ(page.preselected, c.preselected);
    ASSERT_EQ(page.rows.size(), c.rows);
    EXPECT_EQ(page.note, "T1057");
}

// "1234:5678 1-6" picks row 2. Without a port the IDs match two devices, so nothing is picked. The
// unattached "abcd:0002" is added as a fifth row, index 4, and picked.
INSTANTIATE_TEST_SUITE_P(
    Choices, DeviceChooserPreselects,
    ::testing::Values(InForceCase{"DeviceAtItsPort", "1234:5678 1-6", false, 2, 4},
                      InForceCase{"OneOfSeveralWithoutPortIsNone", "1234:5678", false, std::nullopt, 4},
                      InForceCase{"DeviceNotAttachedIsListed", "abcd:0002", false, 4, 5},
                      InForceCase{"UnreadableSettingIsNone", nullptr, true, std::nullopt, 4}),
    [](const ::testing::TestParamInfo<InForceCase>& info) { return std::string(info.param.name); });

// Every control must lie within the dialog's own width and height in template units. The
// comparisons are inclusive, so a control may touch an edge.
void ExpectControlsInside(const res::DialogTemplate& dialog) {
    for (const res::ControlTemplate& control : dialog.controls) {
        EXPECT_GE(control.x, 0) << dialog.id << "/" << control.id;
        EXPECT_GE(control.y, 0) << dialog.id << "/" << control.id;
        EXPECT_LE(control.x + control.width, dialog.width) << dialog.id << "/" << control.id;
        EXPECT_LE(control.y + control.height, dialog.height) << dialog.id << "/" << control.id;
    }
}

TEST(Templates, EveryControlLiesInsideItsDialog) {
    ExpectControlsInside(res::MainDialogTemplate());
    ExpectControlsInside(res::AboutDialogTemplate());
}

TEST(Templates, MainWindowControlsCanBeFoundAndTabOrderStartsAtCancel) {
    const res::DialogTemplate& main = res::MainDialogTemplate();
    for (const int id : {res::kCancelId, res::kUpgradeGroupId, res::kSystemDataButtonId,
                         res::kDeviceStatusId, res::kProgressBarId, res::kImageKindId,
                         res::kTransferEndId, res::kMakerAddressId}) {
        EXPECT_NE(res::FindControl(main, id), nullptr) << id;
    }
    // 4711 is an id the template does not use, so the lookup must return nullptr.
    EXPECT_EQ(res::FindControl(main, 4711), nullptr);
    // The first control in the template is Cancel, so the tab order starts there.
    EXPECT_EQ(main.controls.front().id, res::kCancelId);

    // The group box frames button 1000.
    const res::ControlTemplate& group = *res::FindControl(main, res::kUpgradeGroupId);
    const res::ControlTemplate& button = *res::FindControl(main, res::kSystemDataButtonId);
    EXPECT_GE(button.x, group.x);
    EXPECT_GE(button.y, group.y);
    EXPECT_LE(button.x + button.width, group.x + group.width);
    EXPECT_LE(button.y + button.height, group.y + group.height);
}

#include "resources/tarnwick_icon.xpm"

std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // The top byte is widened to 32 bits before the 24-bit shift, so a byte of 0x80 or more does
    // not shift into the sign bit of int.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

TEST(WindowsIcon, HoldsTheArtPixelForPixelWithItsTransparency) {
    const auto ico = res::IcoFromXpm(tarnwick_icon_xpm);
    ASSERT_TRUE(ico.has_value());
    constexpr std::size_t kSide = 48;
    // The ICO directory takes 6 bytes plus a 16-byte entry, 22 in all, followed by the 40-byte
    // bitmap header. A palette of 256 four-byte entries and 48 * 48 one-byte indexes come next.
    constexpr std::size_t kPalette = 22 + 40;      // after the directory and the bitmap header
    constexpr std::size_t kPixels = kPalette + 256 * 4;
    constexpr std::size_t kMask = kPixels + kSide * kSide;
    // Each mask row of 48 bits takes 6 bytes, padded to 8. The total is 62 + 1024 + 2304 + 384 =
    // 3774 bytes.
    ASSERT_EQ(ico->size(), kMask + kSide * 8);     // mask rows padded to 32 bits
    // Directory entry bytes 6 and 7 hold the width and height.
    EXPECT_EQ((*ico)[6], kSide);
    EXPECT_EQ((*ico)[7], kSide);
    EXPECT_EQ((*ico)[12], 8);                      // bits per pixel
    // The entry's image size excludes the 22 bytes before the image, and the image starts at
    // offset 22.
    EXPECT_EQ(Read32(*ico, 14), ico->size() - 22);
    EXPECT_EQ(Read32(*ico, 18), 22u);
    EXPECT_EQ(Read32(*ico, 22 + 8), 2 * kSide);    // colour image and mask

    // Every pixel, read back bottom-up, has the XPM's colour or is clear.
    int colours = 0;
    // The first XPM string is "width height colours chars". The first two numbers are skipped.
    ASSERT_EQ(std::sscanf(tarnwick_icon_xpm[0], "%*d %*d %d", &colours), 1);
    std::map<char, std::string> colourOf;
    for (int i = 0; i < colours; ++i) {
        const std::string line = tarnwick_icon_xpm[1 + i];
        // Colour lines read as the pixel character, a space, "c" and a space, so the colour starts
        // at index 4. This assumes one character per pixel.
        colourOf[line[0]] = line.substr(4);
    }
    int clearPixels = 0;
    for (std::size_t y = 0; y < kSide; ++y) {
        const std::string row = tarnwick_icon_xpm[1 + colours + y];
        // Bitmap rows are stored bottom-up, so XPM row 0 is stored row 47.
        const std::size_t stored = kSide - 1 - y;
        for (std::size_t x = 0; x < kSide; ++x) {
            const std::string& colour = colourOf.at(row[x]);
            // The mask has one bit per pixel, most significant first, and a set bit is clear. For
            // x = 9 that is byte 1, bit 6.
            const bool clear = ((*ico)[kMask + stored * 8 + x / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ(clear, colour == "None") << x << "," << y;
            if (clear) {
                ++clearPixels;
                continue;
            }
            // Palette entries are stored blue, green, red, reserved, which is why the hex string
            // reads offset 2 first.
            const std::size_t index = (*ico)[kPixels + stored * kSide + x];
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%02X%02X%02X", (*ico)[kPalette + index * 4 + 2],
                          (*ico)[kPalette + index * 4 + 1], (*ico)[kPalette + index * 4]);
            ASSERT_EQ(colour, hex) << x << "," << y;
        }
    }
    // At least one clear pixel must exist, so the mask check is really exercised.
    EXPECT_GT(clearPixels, 0);
}

TEST(WindowsIcon, RefusesXpmsItCannotStoreAsOneByteIndexes) {
    // The refused inputs are: two characters per pixel, a pixel with no colour entry, a row
    // shorter than its width, and a colour given by name instead of as #RRGGBB.
    const char* const twoChars[] = {"2 1 1 2", "aa c #000000", "aaaa"};
    EXPECT_FALSE(res::IcoFromXpm(twoChars).has_value());
    const char* const unknownPixel[] = {"2 1 1 1", "a c #000000", "ab"};
    EXPECT_FALSE(res::IcoFromXpm(unknownPixel).has_value());
    const char* const shortRow[] = {"2 1 1 1", "a c #000000", "a"};
    EXPECT_FALSE(res::IcoFromXpm(shortRow).has_value());
    const char* const namedColour[] = {"1 1 1 1", "a c red", "a"};
    EXPECT_FALSE(res::IcoFromXpm(namedColour).has_value());
}

std::string ShippedLangIni(const std::string& language) {
    // The file is read in binary so its bytes are checked unchanged. A missing file gives an empty
    // string, which the assertion below catches.
    std::ifstream in(std::string(TARNWICK_SOURCE_DIR) + "/lang/" + language + "/lang.ini",
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ShippedLanguage : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedLanguage, HasEveryTextWithinTheBufferAndInUtf8) {
    const std::string ini = ShippedLangIni(GetParam());
    ASSERT_FALSE(ini.empty());
    for (const TextKey& key : kTextKeys) {
        const std::string value = ReadProfileString(ini, key.section, key.key);
        EXPECT_FALSE(value.empty()) << key.section << "/" << key.key;
        // A longer text would be cut when shown.
        EXPECT_LT(value.size(), kMaxTextLength) << key.section << "/" << key.key;
        EXPECT_TRUE(IsValidUtf8(value)) << key.section << "/" << key.key;
    }
}

// Every language in this list is checked against every key in kTextKeys.
INSTANTIATE_TEST_SUITE_P(Languages, ShippedLanguage, ::testing::Values("en", "ko", "de"));

}  // namespace
}  // namespace tarnwick
