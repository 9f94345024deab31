// `tarnwick-cli doctor [--open-pipe] [--json] [--usb VID:PID]`: why a
// device is found or not, check by check, each with a verdict and one
// sentence of advice, through the link the other commands would use. It
// only reads and probes, unless --open-pipe asks it to open the device
// pipe (and close it unwritten; on USB, claim the interface and let it go).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/link_options.h"
#include "device/device_library.h"
#include "device/library_diagnosis.h"
#include "device/library_link.h"
#include "device/presence_monitor.h"
#include "device/usb_candidates.h"
#include "device/usb_link.h"
#include "transfer/upgrade_command.h"
#include "platform/profile_rules.h"
#include "platform/system.h"
#include "support/json_text.h"
#include "text/text_keys.h"
#include "text/text_lookup.h"
#include "support/utf8_text.h"

namespace tarnwick::cli {
namespace {

// Only Fail changes the outcome: any Fail makes RunDoctor exit with kExitCheckFailed. Warn only
// changes the printed verdict and brings advice.
enum class Verdict { Ok, Warn, Fail };

// One line of the report. The verdict starts as Ok and a check lowers it only where it finds a
// problem. The advice is printed on a second line only when it is non-empty. In JSON, `fields` are
// merged beside name, verdict, detail and advice.
struct Check {
    explicit Check(std::string checkName) : name(std::move(checkName)) {}
    std::string name;
    Verdict verdict = Verdict::Ok;
    std::string detail;
    std::string advice;
    JsonObject fields;  // what the check found, for --json
};

// Fail falls out of the switch to the return after it, so any value outside the three also reads
// "fail".
const char* VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Ok:
            return "ok";
        case Verdict::Warn:
            return "warn";
        case Verdict::Fail:
            break;
    }
    return "fail";
}

#if defined(_WIN64)
// _WIN64 is tested first because 64-bit Windows builds define _WIN32 as well.
constexpr const char* kBuild = "win64";
#elif defined(_WIN32)
constexpr const char* kBuild = "win32";
#else
constexpr const char* kBuild = "linux";
#endif

// The probes are one second apart, so the presence check sleeps twice. The "three probes" wording
// in its detail is written out separately from this count.
constexpr int kProbes = 3;

// Always Ok. The Wine part appears only when WineVersion() is non-empty; otherwise the JSON "wine"
// field is null.
Check ProgramCheck(os::System& system) {
    Check check("program");
    const std::string wine = system.process.WineVersion();
    check.detail = std::string("tarnwick-cli ") + TARNWICK_VERSION + ", " + kBuild + " build, " +
                   system.process.SystemVersion() + (wine.empty() ? "" : ", under Wine " + wine);
    check.fields.Add("version", TARNWICK_VERSION).Add("build", kBuild).Add("system", system.process.SystemVersion());
    if (wine.empty()) {
        check.fields.AddNull("wine");
    } else {
        check.fields.Add("wine", wine);
    }
    return check;
}

// Finds lang.ini where the text lookup would, and reads it within the ini size limit. If it cannot
// be read, the check is a Warn and no keys are counted.
Check LangIniCheck(os::System& system) {
    Check check("lang.ini");
    const TextLookup texts(system.process, system.profiles);
    const std::string path = texts.IniPath();
    const std::optional<std::string> bytes = system.files.ReadText(path, os::kIniSizeLimit);
    check.fields.Add("path", path).AddBool("found", bytes.has_value());
    if (!bytes) {
        check.verdict = Verdict::Warn;
        check.detail = "no lang.ini at " + path;
        check.advice = "Every text would be empty: put a lang.ini beside the program (the English one comes with it).";
        return check;
    }
    // Each known key that profiles.Find does not find in the file counts once. For example, 3
    // absent keys out of 40 reads "3 of 40 keys missing" and gives a Warn.
    std::size_t missing = 0;
    for (const TextKey& key : kTextKeys) {
        missing += system.profiles.Find(path, key.section, key.key) ? 0 : 1;
    }
    // Bytes that are valid UTF-8, plain ASCII included, are reported as UTF-8. Anything else is
    // called ANSI.
    const char* encoding = IsValidUtf8(*bytes) ? "UTF-8" : "ANSI";
    check.fields.Add("encoding", encoding).AddNumber("missing", static_cast<std::int64_t>(missing));
    check.detail = path + ", " + encoding + ", " + std::to_string(missing) + " of " + std::to_string(kTextKeys.size()) +
                   " keys missing";
    if (missing > 0) {
        check.verdict = Verdict::Warn;
        check.advice = "The missing texts show empty: tarnwick-cli texts lists them.";
    }
    return check;
}

// Fills the caller's `diagnosis`, whose `cause` RunDoctor then uses to decide whether the probes
// run. Only LibraryCause::Usable leaves the verdict Ok. Every other cause is a Fail, with advice
// that depends on whether the entries were found decorated.
Check LibraryCheck(os::System& system, LibraryDiagnosis& diagnosis) {
    Check check("device library");
    diagnosis = DiagnoseLibrary(system.libraries, system.files, kDeviceLibraryName);
    std::string places;
    JsonArray placesJson;
    for (const LibraryPlace& place : diagnosis.places) {
        // Places are joined with ", ", and " (there)" marks each place where the file exists.
        places += (places.empty() ? "" : ", ") + place.path + (place.present ? " (there)" : "");
        placesJson.AddRaw(JsonObject().Add("path", place.path).AddBool("present", place.present).Text());
    }
    check.fields.AddRaw("places", placesJson.Text());
    check.detail = "looked for " + std::string(kDeviceLibraryName) + " in " + places;
    if (diagnosis.found) {
        check.fields.Add("found", *diagnosis.found);
    } else {
        check.fields.AddNull("found");
    }
    if (const std::optional<LibraryFile>& file = diagnosis.file) {
        check.fields.AddNumber("size", static_cast<std::int64_t>(file->size)).Add("sha256", file->sha256);
        check.detail +=
            "; found " + *diagnosis.found + ", " + std::to_string(file->size) + " bytes, SHA-256 " + file->sha256;
    }
    // The width is reported only when a file was found and its bitness could be read; otherwise
    // the JSON field is null.
    if (const std::optional<int> width = diagnosis.file ? diagnosis.file->widthBits : std::nullopt) {
        check.fields.AddNumber("width", *width);
        check.detail += ", " + std::to_string(*width) + "-bit (this program is " + std::to_string(kProgramBits) + "-bit)";
    } else {
        check.fields.AddNull("width");
    }
    // "loads" is also true for EntryMissing: the library loaded but an entry was not found, which
    // still fails below.
    check.fields.AddNumber("program_width", kProgramBits)
        .AddBool("loads", diagnosis.cause == LibraryCause::Usable || diagnosis.cause == LibraryCause::EntryMissing)
        .Add("load_error", diagnosis.loadError)
        .AddBool("open_dev", diagnosis.hasOpenDev)
        .AddBool("open_file", diagnosis.hasOpenFile)
        .AddBool("decorated_entries", diagnosis.decoratedEntries);
    // Returning here keeps the default Ok verdict and leaves the advice empty.
    if (diagnosis.cause == LibraryCause::Usable) {
        check.detail += "; it loads, with open_dev and open_file";
        return check;
    }
    check.verdict = Verdict::Fail;
    check.detail += "; " + CauseText(diagnosis, kDeviceLibraryName, true);
    check.advice = diagnosis.decoratedEntries
                       ? "Its entries are named _open_dev@0 and _open_file@4 (stdcall): the maker's library for this "
                         "tool exports them undecorated; ask the maker for that one."
                       : "The window shows \"1031\" for this; only the maker's own library for this build reaches "
                         "the device.";
    return check;
}

// Formats the endpoint address as two hex digits. For example, address 2 with 512-byte packets
// reads "0x02 bulk OUT, 512-byte packets".
std::string EndpointText(const os::UsbEndpoint& endpoint) {
    char address[8];
    std::snprintf(address, sizeof address, "0x%02x", endpoint.address);
    return std::string(address) + (endpoint.IsBulkOut() ? " bulk OUT" : " (not bulk OUT)") + ", " +
           std::to_string(endpoint.maxPacket) + "-byte packets";
}

// The USB link in place of the library: libusb, the devices with the IDs
// asked for, and what each is. `usable` when exactly one is there to send to.
Check UsbCheck(UsbLink& link, bool& usable) {
    // Fills `usable` for RunDoctor, which runs the probes only when it is true.
    Check check("usb");
    // It is set to false first, so every early return leaves it false.
    usable = false;
    os::UsbBus* bus = link.bus();
    const std::string version = bus != nullptr ? bus->Version() : std::string();
    check.fields.Add("usb", UsbIdText(link.id()));
    // No bus means no USB link on this system. A bus whose version is empty counts as libusb not
    // having started. Both are a Fail with null libusb and an empty device list.
    if (version.empty()) {
        check.verdict = Verdict::Fail;
        check.detail = bus == nullptr ? "this system has no USB link" : "libusb could not be started";
        check.advice = "Use the maker's library here (no --usb, no TARNWICK_USB, `tarnwick-cli usb use --library`).";
        check.fields.AddNull("libusb").AddRaw("devices", "[]");
        return check;
    }
    check.fields.Add("libusb", version);
    const std::vector<os::UsbDevice> matching = link.Matching();
    JsonArray devices;
    std::string found;
    // Walks the bus's full listing and keeps only the entries whose port matches a device from
    // Matching(). The strings and endpoints shown are those of the listed entry.
    for (const os::UsbDevice& listed : bus->List()) {
        const bool matches = std::any_of(matching.begin(), matching.end(),
                                         [&listed](const os::UsbDevice& device) { return device.port == listed.port; });
        if (!matches) {
            continue;
        }
        const std::string endpoint =
            listed.endpoints.empty() ? std::string("none") : EndpointText(listed.endpoints.front());
        // All three strings empty is taken to mean the device could not be opened to read them.
        const bool opened = !listed.manufacturer.empty() || !listed.productName.empty() || !listed.serial.empty();
        found += (found.empty() ? "" : "; ") + std::string("at port ") + listed.port + ", " +
                 (opened ? listed.manufacturer + " " + listed.productName + (listed.serial.empty() ? "" : ", serial " + listed.serial)
                         : std::string("its strings could not be read (--open-pipe says why)")) +
                 ", interface 0's first endpoint " + endpoint;
        devices.AddRaw(JsonObject()
                           .Add("port", listed.port)
                           .Add("manufacturer", listed.manufacturer)
                           .Add("product", listed.productName)
                           .Add("serial", listed.serial)
                           .Add("endpoint", endpoint)
                           .AddBool("bulk_out", !listed.endpoints.empty() && listed.endpoints.front().IsBulkOut())
                           .Text());
        // Any one matching device whose interface 0 does not begin with a bulk OUT endpoint makes
        // the whole check a Fail.
        if (listed.endpoints.empty() || !listed.endpoints.front().IsBulkOut()) {
            check.verdict = Verdict::Fail;
            check.advice = "This is not a device this tool can send to: its interface 0 must begin with a bulk OUT "
                           "endpoint.";
        }
    }
    check.fields.AddRaw("devices", devices.Text());
    const std::string where = link.port() ? " at port " + *link.port() : std::string();
    check.detail = version + "; " + UsbIdText(link.id()) + where + ": " +
                   (matching.empty() ? std::string("no such device") : found);
    // No match gives a Warn; the loop ran for nothing, so nothing else set the verdict. Several
    // matches give a Fail even when each one is fine on its own.
    if (matching.empty()) {
        check.verdict = Verdict::Warn;
        check.advice = "No device with these IDs is attached: check the cable; `tarnwick-cli usb list` shows what is.";
    } else if (matching.size() > 1) {
        check.verdict = Verdict::Fail;
        check.advice = "Several such devices are attached: name one with --usb-port.";
    }
    // For example, a single device whose first endpoint is not bulk OUT is already a Fail, so
    // `usable` stays false.
    usable = check.verdict != Verdict::Fail && matching.size() == 1;
    return check;
}

// `found` counts the probes that found a device.
Check PresenceCheck(os::System& system, DeviceLink& link, int& found) {
    // Each probe is one OnTimer tick of a PresenceMonitor on the chosen link. A probe counts only
    // when the library was called and the monitor decided a device is present.
    Check check("presence");
    PresenceMonitor monitor(link);
    JsonArray probesJson;
    for (int probe = 0; probe < kProbes; ++probe) {
        // The sleep comes between probes, not before the first.
        if (probe > 0) {
            system.sleeper.Sleep(std::chrono::seconds(1));
        }
        const auto start = system.clock.Now();
        const PresenceMonitor::Tick tick = monitor.OnTimer(kDeviceTimerId);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(system.clock.Now() - start);
        const bool usable = tick.probe.status == LibraryStatus::Called;
        const char* result = !usable ? "library unusable" : tick.decision.devicePresent ? "device" : "no device";
        // Adds to the caller's counter rather than setting it, so it must start at zero, as
        // RunDoctor's does.
        found += usable && tick.decision.devicePresent ? 1 : 0;
        check.detail += std::string(probe > 0 ? ", " : "") + result + " (" + std::to_string(took.count()) + " ms)";
        probesJson.AddRaw(JsonObject().Add("result", result).AddNumber("milliseconds", took.count()).Text());
    }
    check.fields.AddRaw("probes", probesJson.Text()).AddNumber("found", found);
    // The prefix is put in front only after the loop, which builds the detail one probe at a time.
    check.detail = "three probes a second apart: " + check.detail;
    // 0 of 3 found is a Warn for no device, 1 or 2 of 3 is a Warn for an unsteady one, and only 3
    // of 3 stays Ok.
    if (found == 0) {
        check.verdict = Verdict::Warn;
        check.advice = "No device answered: check the cable and that the device is in its update mode.";
    } else if (found < kProbes) {
        check.verdict = Verdict::Warn;
        check.advice = "The device came and went: check the cable and the port.";
    }
    return check;
}

// A claim of interface 0 and its release, nothing written.
Check UsbPipeCheck(UsbLink& link) {
    // The check is Ok only when OpenPipe returns an opening that holds a pipe. Nothing is written
    // to it.
    Check check("pipe");
    std::optional<PipeOpening> opening = link.OpenPipe([] { return false; });
    if (opening && opening->pipe) {
        check.detail = "interface 0 claimed, and released without writing";
        check.fields.Add("kind", "USB bulk OUT endpoint").AddNull("mode");
        return check;
    }
    check.verdict = Verdict::Fail;
    // When the link gives no text for its problem, the failure is put down to the device leaving.
    check.detail = link.problem().empty() ? std::string("the device went before it could be opened") : link.problem();
    check.advice = "The window shows \"1031\" when permission is missing, \"1021\" otherwise.";
    check.fields.AddNull("kind").AddNull("mode");
    return check;
}

// Opens the pipe through the device library. It fails when the call did not happen or gave an
// invalid handle.
Check PipeCheck(os::System& system) {
    Check check("pipe");
    const DeviceCall call = DeviceLibrary(system.libraries).OpenFile(kPipeName);
    if (call.status != LibraryStatus::Called || call.handle == os::kInvalidHandle) {
        check.verdict = Verdict::Fail;
        check.detail = "open_file(\"PIPE00\") gave no handle";
        check.advice = "The device was not ready to take an image, or the library could not reach it.";
        check.fields.AddNull("kind").AddNull("mode");
        return check;
    }
    // The handle is described while it is still open, then closed at once; nothing is written
    // between the two.
    const os::HandleKindText kind = system.handles.Describe(call.handle);
    system.handles.Close(call.handle);
    check.detail = "open_file(\"PIPE00\") gave a " + kind.kind + ", " + kind.mode + "; closed without writing";
    check.fields.Add("kind", kind.kind).Add("mode", kind.mode);
    return check;
}

// Without a device there is nothing to open, and a failure would only say so again.
Check PipeNotTried() {
    Check check("pipe");
    check.verdict = Verdict::Warn;
    check.detail = "not opened: no device attached";
    check.advice = "Attach the device in its update mode, then ask again.";
    check.fields.AddNull("kind").AddNull("mode");
    return check;
}

// Where the maker's library finds nothing, a device reached directly on
// USB may well be the one meant: on Linux the library is rarely the way.
std::optional<Check> UsbCandidatesCheck() {
    // Uses the process-wide bus, not a link. When there is no bus, libusb has not started, or
    // there are no candidates, the check is left out of the report entirely.
    os::UsbBus* bus = os::TheUsbBus();
    if (bus == nullptr || bus->Version().empty()) {
        return std::nullopt;
    }
    const std::vector<UsbCandidate> candidates = UsbCandidates(*bus);
    if (candidates.empty()) {
        return std::nullopt;
    }
    Check check("usb");
    check.verdict = Verdict::Warn;
    JsonArray listed;
    for (const UsbCandidate& candidate : candidates) {
        const os::UsbDevice& device = candidate.device;
        check.detail += (check.detail.empty() ? "" : "; ") + UsbIdText(candidate.id) + " at port " + device.port +
                        (device.productName.empty() ? "" : " (" + device.productName + ")") +
                        (candidate.unusable.empty() ? "" : ", which cannot be used: " + candidate.unusable);
        listed.AddRaw(JsonObject()
                          .Add("usb", UsbIdText(candidate.id))
                          .Add("port", device.port)
                          .AddBool("usable", candidate.unusable.empty())
                          .Text());
    }
    // The explanation goes in front after the loop has listed every candidate. Each candidate with
    // a non-empty `unusable` reason is shown with that reason.
    check.detail = "the device library found no device, but USB devices this tool can reach directly are attached: " +
                   check.detail;
    check.advice = HowToChoose(candidates);
    check.fields.AddRaw("candidates", listed.Text());
    return check;
}

// Asks the history where its file is and whether that file can be written. An empty path is
// reported as "no place for it". Failing to write is only a Warn, since transfers go on without a
// record.
Check HistoryCheck(os::System& system) {
    Check check("history");
    const std::string path = system.history.Path();
    const bool writable = system.history.Writable(path);
    check.fields.Add("path", path).AddBool("writable", writable);
    check.detail = (path.empty() ? std::string("no place for it") : path) +
                   (writable ? ", can be written" : ", cannot be written (no permission, or the disk is full)");
    if (!writable) {
        check.verdict = Verdict::Warn;
        check.advice = "Transfers still work, but none is recorded: free some space, or name a writable file with "
                       "TARNWICK_HISTORY (an absolute path; a relative one is passed over).";
    }
    return check;
}

// Runs the checks in report order: program, lang.ini, then USB or library, then presence only when
// that link is usable. The pipe is opened only if also asked for. USB candidates are tried only on
// the library route with no device found, and history comes last. Returns the exit code that it
// also puts in the JSON.
int RunDoctor(bool openPipe, bool json, const LinkChoice& choice) {
    os::System& system = os::RealSystem();
    int devicesFound = 0;
    std::vector<Check> checks;
    checks.push_back(ProgramCheck(system));
    checks.push_back(LangIniCheck(system));
    // Only the chosen link is constructed. Both optionals live until the report is printed.
    std::optional<UsbLink> usb;
    std::optional<LibraryLink> library;
    bool usable = false;
    if (choice.usb) {
        usb.emplace(os::TheUsbBus(), *choice.usb, choice.port);
        checks.push_back(UsbCheck(*usb, usable));
    } else {
        library.emplace(system.libraries, system.handles);
        LibraryDiagnosis diagnosis;
        checks.push_back(LibraryCheck(system, diagnosis));
        // EntryMissing loads but is not usable, so no probe runs and the check above has already
        // failed.
        usable = diagnosis.cause == LibraryCause::Usable;
    }
    if (usable) {
        // The cast gives both branches of the conditional one type, DeviceLink&.
        checks.push_back(PresenceCheck(system, usb ? static_cast<DeviceLink&>(*usb) : *library, devicesFound));
    }
    if (usable && openPipe) {
        // A single probe out of three that found a device is enough to try the pipe.
        checks.push_back(devicesFound == 0 ? PipeNotTried() : usb ? UsbPipeCheck(*usb) : PipeCheck(system));
    }
    // With --usb this is skipped: the USB check has already reported on the devices asked for.
    if (library && devicesFound == 0) {
        if (std::optional<Check> candidates = UsbCandidatesCheck()) {
            checks.push_back(std::move(*candidates));
        }
    }
    checks.push_back(HistoryCheck(system));

    bool failed = false;
    for (const Check& check : checks) {
        failed = failed || check.verdict == Verdict::Fail;
    }
    // For example, a usable library with 2 of 3 probes finding a device and an unwritable history
    // has no Fail, so the exit code is 0 despite two Warns. A failed library check gives 1 even
    // though no probe ran.
    const int status = failed ? kExitCheckFailed : devicesFound > 0 ? kExitOk : kExitNoDevice;
    if (json) {
        JsonArray list;
        for (const Check& check : checks) {
            list.AddRaw(JsonObject()
                            .Add("check", check.name)
                            .Add("verdict", VerdictName(check.verdict))
                            .Add("detail", check.detail)
                            .Add("advice", check.advice)
                            .AddFields(check.fields)
                            .Text());
        }
        // The envelope holds "v", the list of checks, and "status", which equals the value
        // returned.
        std::printf("%s\n", JsonObject().AddNumber("v", 1).AddRaw("checks", list.Text()).AddNumber("status", status).Text().c_str());
    } else {
        for (const Check& check : checks) {
            // The verdict is padded to 4 columns and the name to 14. The advice line's 6 spaces
            // and empty 14-column cell line it up under the detail.
            std::printf("%-4s  %-14s  %s\n", VerdictName(check.verdict), check.name.c_str(), check.detail.c_str());
            if (!check.advice.empty()) {
                std::printf("      %-14s  %s\n", "", check.advice.c_str());
            }
        }
    }
    return status;
}

}  // namespace

// The options live in a shared_ptr held by the callback, because CLI11 writes the flags into them
// while parsing, before the callback runs. `exitCode` is captured by reference, so the caller's
// int must outlive parsing.
void AddDoctorCommand(CLI::App& app, int& exitCode) {
    struct Options {
        bool openPipe = false;
        bool json = false;
        LinkOptions link;
    };
    auto options = std::make_shared<Options>();
    CLI::App* doctor = app.add_subcommand(
        "doctor", "Say, check by check, why a device is found or not: the program, lang.ini, the device library, "
                  "three probes, and the history.");
    doctor->add_flag("--open-pipe", options->openPipe,
                     "also open the device pipe (PIPE00), say what kind of handle it is, and close it unwritten; "
                     "some devices may react to an opened pipe");
    doctor->add_flag("--json", options->json, "one JSON object with every check");
    AddLinkOptions(*doctor, options->link);
    doctor->footer("Exit codes: 0 a device was found, 69 none was, 1 a check failed (the device library, or the "
                   "pipe of a device that was found).");
    doctor->callback([options, &exitCode] {
        // When ChooseLink returns an int, that code is passed through and no check runs.
        const std::variant<LinkChoice, int> choice = ChooseLink(options->link, "doctor", os::RealSystem());
        exitCode = std::holds_alternative<int>(choice) ? std::get<int>(choice)
                                                       : RunDoctor(options->openPipe, options->json,
                                                                   std::get<LinkChoice>(choice));
    });
}

}  // namespace tarnwick::cli
