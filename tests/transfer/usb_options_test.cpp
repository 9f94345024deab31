// Command lines that name no device, or not the one meant, on the direct USB
// link: each is refused with the status and the words that say what is
// wrong, and no emulated device gets a byte; and the commands that point
// the way to a device. Two devices with the same IDs are attached at ports
// 1-1 and 1-2, so that a command that ignored what it was told could still
// find one to send to; the one at 1-2 begins its interface 0 with an IN
// endpoint, so it cannot be sent to.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "cli/exit_codes.h"
#include "tests/support/emulated_usb.h"
#include "tests/transfer/flash_e2e_support.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using test::EmulatedUsbDevice;

// One command line that the tool must refuse, or that only points the way to a device; unset
// fields mean a usage-error exit, no extra environment, no settings file beforehand and a command
// that ends on its own.
struct OptionCase {
    std::string name;
    std::vector<std::string> arguments;  // "IMAGE" stands for the image's path
    // Ignored when waitsOn is set, because such a run ends by SIGTERM and must then report
    // kExitTerminated.
    int exitCode = cli::kExitUsage;
    // Every phrase must appear somewhere in the output; for a waiting case the first phrase is
    // also the one the reading loop waits for.
    std::vector<std::string> says;
    // Extra NAME=value entries, appended after the tool environment and the history path, such as
    // an empty TARNWICK_USB.
    std::vector<std::string> environment = {};
    // What is where the settings file belongs, before and, untouched, after.
    enum class Settings { None, Choice, Folder } settings = Settings::None;
    bool waitsOn = false;         // it goes on waiting once it has said so, until stopped
};

// Lets gtest print a failing case by its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const OptionCase& optionCase) { return out << optionCase.name; }

// Base command lines the cases extend with Plus; both name 1234:5678, which the devices at 1-1 and
// 1-2 both match.
const std::vector<std::string> kStation = {"station", "IMAGE", "--yes", "--usb", "1234:5678", "--count", "1"};
const std::vector<std::string> kFlash = {"flash", "IMAGE", "--yes", "--usb", "1234:5678"};

// Takes the base by value, so kStation and kFlash stay as they are for the next case.
std::vector<std::string> Plus(std::vector<std::string> arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

class UsbOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(UsbOptions, SayWhatIsWrongAndSendNothing) {
    const OptionCase& optionCase = GetParam();
    EmulatedUsbDevice first;
    first.port = "1-1";
    EmulatedUsbDevice second;
    second.port = "1-2";
    // This is the device that usb list must report as unusable because of its first endpoint.
    second.inEndpointFirst = true;
    test::EmulatedUsb usb({first, second});
    // Stops before starting the tool if the emulated bus is not up, printing why.
    ASSERT_TRUE(usb.ready()) << usb.error();

    test::TempDir folder;
    const std::string image = folder.File("image.rad");
    testing::WriteFile(image, testing::PatternImage(300'000));
    // Needs XDG_CONFIG_HOME set in the test's environment; the kept USB choice lives under it at
    // tarnwick/usb.
    const std::filesystem::path settings = std::string(std::getenv("XDG_CONFIG_HOME")) + "/tarnwick/usb";
    // The kept choice points at port 1-2, the device that cannot be sent to; Choice cases check it
    // survives byte for byte.
    constexpr std::string_view kChoice = "1234:5678 1-2\n";
    // Clears whatever an earlier case left, so only this case's Settings value decides what is
    // there.
    std::filesystem::remove_all(settings);
    if (optionCase.settings == OptionCase::Settings::Folder) {
        // A directory where the file belongs cannot be read as a file, which is what
        // SettingsUnreadable expects as kExitCannotRead.
        std::filesystem::create_directories(settings);
    } else if (optionCase.settings == OptionCase::Settings::Choice) {
        std::filesystem::create_directories(settings.parent_path());
        testing::WriteFile(settings.string(), std::vector<std::uint8_t>(kChoice.begin(), kChoice.end()));
    }

    std::vector<std::string> arguments;
    for (const std::string& argument : optionCase.arguments) {
        // Only the exact word IMAGE is replaced by the temporary image path; every other argument
        // passes through unchanged.
        arguments.push_back(argument == "IMAGE" ? image : argument);
    }
    std::vector<std::string> environment = testing::ToolEnvironment(usb.Environment());
    // Sends the tool's history to the temporary folder rather than any shared place.
    environment.push_back("TARNWICK_HISTORY=" + folder.File("history.jsonl"));
    environment.insert(environment.end(), optionCase.environment.begin(), optionCase.environment.end());
    test::ChildProcess cli(test::BinPath("tarnwick-cli"), arguments, environment);

    std::string output;
    if (optionCase.waitsOn) {
        // The output is checked before each read, so reading stops as soon as the first phrase has
        // arrived, or when ReadLine gives nothing within 30 seconds.
        for (std::optional<std::string> line; output.find(optionCase.says.front()) == std::string::npos &&
                                              (line = cli.ReadLine(30s));) {
            output += *line + "\n";
        }
        // Such a command keeps waiting after it has spoken, so only a signal ends it.
        cli.Signal(SIGTERM);
    }
    // Collects whatever is still unread, including anything printed after the signal.
    output += cli.ReadRest(30s);
    EXPECT_EQ(cli.Wait(5s), optionCase.waitsOn ? cli::kExitTerminated : optionCase.exitCode) << output;
    for (const std::string& words : optionCase.says) {
        EXPECT_THAT(output, HasSubstr(words));
    }
    // Devices 0 and 1 are the ports 1-1 and 1-2; no case may send them a byte, not even list or
    // doctor.
    EXPECT_TRUE(usb.Traffic(0).bytes.empty() && usb.Traffic(1).bytes.empty()) << "a device was sent to: " << output;
    // None expects no file to have been created, Choice the same bytes as before, and Folder the
    // directory still standing.
    switch (optionCase.settings) {
        case OptionCase::Settings::None:
            EXPECT_FALSE(std::filesystem::exists(settings)) << "a settings file was written";
            break;
        case OptionCase::Settings::Choice:
            EXPECT_EQ(testing::ReadFile(settings.string()), std::vector<std::uint8_t>(kChoice.begin(), kChoice.end()))
                << "the kept choice was changed";
            break;
        case OptionCase::Settings::Folder:
            EXPECT_TRUE(std::filesystem::is_directory(settings));
            break;
    }
    // Leaves no settings behind for the next case, on top of the removal at the start.
    std::filesystem::remove_all(settings);
}

// The last argument names each test after its case, so every name must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbOptions,
    ::testing::Values(
        OptionCase{.name = "PortsWithUsbPort",
                   .arguments = Plus(kStation, {"--ports", "all", "--usb-port", "1-1"}),
                   .says = {"--ports and --usb-port cannot go together"}},
        OptionCase{.name = "EmptyPorts", .arguments = Plus(kStation, {"--ports", ""}), .says = {"--ports is empty"}},
        OptionCase{.name = "PortNamedTwice",
                   .arguments = Plus(kStation, {"--ports", "1-1,1-1"}),
                   .says = {"--ports names port 1-1 twice"}},
        OptionCase{.name = "PortNotAPort",
                   .arguments = Plus(kFlash, {"--usb-port", "garbage"}),
                   .says = {"--usb-port takes a port as sysfs spells it"}},
        OptionCase{.name = "PortWithoutTheDevice",
                   .arguments = Plus(kFlash, {"--usb-port", "9-9"}),
                   .exitCode = cli::kExitNoDevice,
                   .says = {"no 1234:5678 at port 9-9; found at 1-1, 1-2"}},
        OptionCase{.name = "EmptyUsb",
                   .arguments = {"flash", "IMAGE", "--yes", "--usb", ""},
                   .says = {"--usb needs VID:PID"}},
        OptionCase{.name = "EmptyUsbVariable",
                   .arguments = {"flash", "IMAGE", "--yes"},
                   .says = {"TARNWICK_USB holds \"\", which names no USB device"},
                   .environment = {"TARNWICK_USB="}},
        OptionCase{.name = "UseWithABadPort",
                   .arguments = {"usb", "use", "1234:5678", "--usb-port", "banana"},
                   .says = {"not \"banana\""},
                   .settings = OptionCase::Settings::Choice},
        OptionCase{.name = "UseWithLibrary",
                   .arguments = {"usb", "use", "1234:5678", "--library"},
                   .says = {"--library forgets the choice: give it alone"},
                   .settings = OptionCase::Settings::Choice},
        OptionCase{.name = "SettingsUnreadable",
                   .arguments = {"flash", "IMAGE", "--yes"},
                   .exitCode = cli::kExitCannotRead,
                   .says = {"/tarnwick/usb cannot be read"},
                   .settings = OptionCase::Settings::Folder},
        OptionCase{.name = "StationOnAPortNotThere",
                   .arguments = Plus(kStation, {"--ports", "9-9"}),
                   .says = {"port 9-9 does not exist now (there is no USB bus 9)"},
                   .waitsOn = true},
        OptionCase{.name = "ListSaysWhichCannotBeUsedAndHowToChoose",
                   .arguments = {"usb", "list"},
                   .exitCode = cli::kExitOk,
                   .says = {"cannot be used: its interface 0 begins with endpoint 0x81, not bulk OUT",
                            "tarnwick-cli usb use 1234:5678 --usb-port 1-1"}},
        OptionCase{.name = "DoctorPointsFromTheLibraryToUsb",
                   .arguments = {"doctor"},
                   .exitCode = cli::kExitNoDevice,
                   .says = {"the device library found no device, but USB devices",
                            "tarnwick-cli usb use 1234:5678 --usb-port 1-1"}}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tarnwick
