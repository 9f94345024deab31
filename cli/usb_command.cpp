// `tarnwick-cli usb list [--json]`: the USB devices that could be the one
// to send to (a vendor-specific interface with a bulk OUT endpoint), with
// the one chosen marked; `tarnwick-cli usb use VID:PID [--usb-port PORT]`
// and `usb use --library`: the choice every program keeps between runs,
// the window included, which reads no command line.

#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/link_options.h"
#include "device/link_choice.h"
#include "device/usb_candidates.h"
#include "platform/system.h"
#include "platform/usb.h"
#include "support/json_text.h"

namespace tarnwick::cli {
namespace {

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

std::string EndpointText(const os::UsbEndpoint& endpoint) {
    // The low two bits of the attributes select the transfer type, so the index is always 0 to 3.
    // Bit 7 of the address marks IN. For example, address 0x01 with attributes 0x02 and maxPacket
    // 512 prints "0x01 bulk OUT 512".
    static constexpr const char* kTypes[] = {"control", "isochronous", "bulk", "interrupt"};
    return Hex2(endpoint.address) + " " + kTypes[endpoint.attributes & 0x03] +
           ((endpoint.address & 0x80) != 0 ? " IN" : " OUT") + " " + std::to_string(endpoint.maxPacket);
}

// A choice without a port matches every device with that VID:PID, so several alike devices can all
// be marked chosen. A choice with no usb marks none.
bool IsChosen(const os::UsbDevice& device, const LinkChoice& choice) {
    return choice.usb && choice.usb->vendor == device.vendor && choice.usb->product == device.product &&
           (!choice.port || *choice.port == device.port);
}

int List(bool json) {
    os::System& system = os::RealSystem();
    os::UsbBus* bus = os::TheUsbBus();
    // A bus that reports an empty version is treated like no bus. The shared unusable-link message
    // is built from a USB choice with default IDs.
    if (bus == nullptr || bus->Version().empty()) {
        std::fprintf(stderr, "tarnwick-cli usb: %s\n", UnusableLinkText(LinkChoice{UsbId{}, {}, {}}, system).c_str());
        return kExitNoDevice;
    }
    // nullopt means no command-line choice, so the saved settings decide what is marked. A problem
    // resolving them is only a warning, and the list is still printed.
    const ResolvedChoice resolved = ResolveLinkChoice(std::nullopt, system.linkSettings, system.files);
    if (resolved.problemKind != ResolvedChoice::Problem::None) {
        std::fprintf(stderr, "tarnwick-cli usb list: warning: %s\n", resolved.problem.c_str());
    }
    const std::vector<UsbCandidate> candidates = UsbCandidates(*bus);
    JsonArray devices;
    if (!json) {
        std::printf("%-9s  %-10s  %-20s  %-20s  %s\n", "VID:PID", "port", "manufacturer", "product",
                    "interface 0 endpoints");
    }
    for (const UsbCandidate& candidate : candidates) {
        const os::UsbDevice& device = candidate.device;
        const bool chosen = IsChosen(device, resolved.choice);
        JsonArray endpoints;
        std::string endpointText;
        // Each endpoint is rendered twice: as a JSON string for the array, and into the
        // comma-joined text column.
        for (const os::UsbEndpoint& endpoint : device.endpoints) {
            endpoints.AddRaw(JsonString(EndpointText(endpoint)));
            endpointText += (endpointText.empty() ? "" : ", ") + EndpointText(endpoint);
        }
        if (json) {
            JsonObject object;
            object.Add("usb", UsbIdText(candidate.id))
                .Add("port", device.port)
                .Add("manufacturer", device.manufacturer)
                .Add("product", device.productName)
                .Add("serial", device.serial)
                .AddRaw("endpoints", endpoints.Text())
                .AddBool("chosen", chosen)
                .AddBool("usable", candidate.unusable.empty());
            // unusable is JSON null, not "", for a usable device, so it can be tested for null
            // alongside the usable flag.
            if (candidate.unusable.empty()) {
                object.AddNull("unusable");
            } else {
                object.Add("unusable", candidate.unusable);
            }
            devices.AddRaw(object.Text());
        } else {
            std::printf("%-9s  %-10s  %-20s  %-20s  %s%s\n", UsbIdText(candidate.id).c_str(), device.port.c_str(),
                        device.manufacturer.c_str(), device.productName.c_str(), endpointText.c_str(),
                        chosen ? "  (chosen)" : "");
            if (!candidate.unusable.empty()) {
                std::printf("           cannot be used: %s\n", candidate.unusable.c_str());
            }
        }
    }
    // JSON output is one object with a format version v, the libusb version and all devices. Text
    // output ends with HowToChoose's hint instead.
    if (json) {
        std::printf("%s\n", JsonObject()
                                .AddNumber("v", 1)
                                .Add("libusb", bus->Version())
                                .AddRaw("devices", devices.Text())
                                .Text()
                                .c_str());
    } else {
        std::printf("%s\n", HowToChoose(candidates).c_str());
    }
    return kExitOk;
}

// Validation runs before anything is written: --library must be alone, --usb-port must pass
// CheckPortOption, and VID:PID must parse. Each rejection returns kExitUsage without touching the
// settings file.
int Use(const LinkOptions& options, bool library) {
    if (library && (options.usb || options.port)) {
        std::fprintf(stderr, "tarnwick-cli usb use: --library forgets the choice: give it alone, or give VID:PID "
                             "without it\n");
        return kExitUsage;
    }
    if (options.port && !CheckPortOption(*options.port, "--usb-port", "usb use")) {
        return kExitUsage;
    }
    // With --library no ID is parsed. A missing VID:PID is parsed as an empty string and is
    // refused with the same message as a malformed one.
    const std::optional<UsbId> id = library ? std::nullopt : ParseUsbId(options.usb.value_or(""));
    if (!library && !id) {
        std::fprintf(stderr, "tarnwick-cli usb use: give VID:PID (four hex digits each), or --library\n");
        return kExitUsage;
    }
    os::LinkSettings& settings = os::RealSystem().linkSettings;
    const std::string path = settings.Path();
    // An empty Path means no location for the settings file could be formed, and the message
    // points at HOME.
    if (path.empty()) {
        std::fprintf(stderr, "tarnwick-cli usb use: there is no place for the settings file: set HOME\n");
        return kExitCannotRead;
    }
    if (library) {
        // Forgetting removes the settings file, so later runs fall back to the maker's library. A
        // failure to remove it is reported as kExitTransferFailed.
        if (!settings.Forget(path)) {
            std::fprintf(stderr, "tarnwick-cli usb use: %s could not be removed\n", path.c_str());
            return kExitTransferFailed;
        }
        std::printf("the device is reached through the maker's library (%s removed)\n", path.c_str());
        return kExitOk;
    }
    const LinkChoice choice{id, options.port, {}};
    if (!settings.Save(path, LinkChoiceText(choice))) {
        std::fprintf(stderr, "tarnwick-cli usb use: %s could not be written\n", path.c_str());
        return kExitTransferFailed;
    }
    // The confirmation reuses the text that was saved, without its last character.
    std::printf("the device is reached on USB as %s (kept in %s; TARNWICK_USB and --usb still come first)\n",
                LinkChoiceText(choice).substr(0, LinkChoiceText(choice).size() - 1).c_str(), path.c_str());
    return kExitOk;
}

}  // namespace

void AddUsbCommand(CLI::App& app, int& exitCode) {
    struct Options {
        bool json = false;
        bool library = false;
        LinkOptions link;
    };
    // Both subcommands share one Options object. require_subcommand(1) means only one of them
    // runs.
    auto options = std::make_shared<Options>();
    CLI::App* usb = app.add_subcommand("usb", "USB devices the tool can reach directly, and which one it uses.");
    usb->require_subcommand(1);
    CLI::App* list = usb->add_subcommand(
        "list", "Every USB device with a vendor-specific interface that has a bulk OUT endpoint; the chosen one "
                "is marked.");
    list->add_flag("--json", options->json, "one JSON object with every device");
    list->callback([options, &exitCode] { exitCode = List(options->json); });
    CLI::App* use = usb->add_subcommand(
        "use", "Keep the choice of device for every program, the window included: VID:PID (and --usb-port), or "
               "--library for the maker's library.");
    use->add_option("VID:PID", options->link.usb, "the device's IDs, four hex digits each");
    use->add_option("--usb-port", options->link.port, "the port, when several such devices are attached");
    use->add_flag("--library", options->library, "forget the choice: use the maker's library");
    use->callback([options, &exitCode] { exitCode = Use(options->link, options->library); });
}

}  // namespace tarnwick::cli
