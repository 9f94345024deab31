/*
 * Reduces the bus listing to devices flagged vendorBulkOut, records for each the first reason the
 * tool could not send to it, and orders them by port. HowToChoose then turns that vector into the
 * hint printed after a list. It reads the first usable candidate in vector order, so given
 * UsbCandidates' result it suggests the usable device with the lowest port.
 */
#include "cli/usb_candidates.h"

#include <algorithm>
#include <cstdio>

namespace tarnwick::cli {
namespace {

// The checks run in order and only the first failing one is reported: no endpoint, then a first
// endpoint that is not bulk OUT, then permission. An empty result means usable.
std::string Unusable(const os::UsbDevice& device) {
    if (device.endpoints.empty()) {
        return "its interface 0 has no endpoint";
    }
    if (const os::UsbEndpoint& first = device.endpoints.front(); !first.IsBulkOut()) {
        char address[8];
        std::snprintf(address, sizeof address, "0x%02x", first.address);
        return std::string("its interface 0 begins with endpoint ") + address + ", not bulk OUT";
    }
    if (device.permissionDenied) {
        return "this user may not open it (`tarnwick-cli doctor --usb " +
               UsbIdText({device.vendor, device.product}) + "` gives the udev rule that allows it)";
    }
    return {};
}

}  // namespace

std::vector<UsbCandidate> UsbCandidates(os::UsbBus& bus) {
    std::vector<UsbCandidate> candidates;
    // The device is moved into the candidate, so its id and unusable reason are taken from it
    // before the move.
    for (os::UsbDevice& device : bus.List()) {
        if (device.vendorBulkOut) {
            const UsbId id{device.vendor, device.product};
            std::string unusable = Unusable(device);
            candidates.push_back({std::move(device), id, std::move(unusable)});
        }
    }
    // Ports compare as strings, so "1-10" sorts before "1-4". std::sort is not stable, so
    // candidates with equal ports keep no fixed order.
    std::sort(candidates.begin(), candidates.end(),
              [](const UsbCandidate& a, const UsbCandidate& b) { return a.device.port < b.device.port; });
    return candidates;
}

std::string HowToChoose(const std::vector<UsbCandidate>& candidates) {
    const auto usable = std::find_if(candidates.begin(), candidates.end(),
                                     [](const UsbCandidate& candidate) { return candidate.unusable.empty(); });
    if (usable == candidates.end()) {
        return candidates.empty() ? "No USB device that this tool could send to is attached."
                                  : "None of these can be used as it is.";
    }
    const std::string id = UsbIdText(usable->id);
    // --usb-port is suggested only when another candidate, usable or not, has the same vendor and
    // product, because the ID alone would not pick one out.
    const bool alike = std::count_if(candidates.begin(), candidates.end(), [&usable](const UsbCandidate& other) {
                           return other.id.vendor == usable->id.vendor && other.id.product == usable->id.product;
                       }) > 1;
    return "To send to one, for every program and the window: tarnwick-cli usb use " + id +
           (alike ? " --usb-port " + usable->device.port : std::string()) + " (or --usb " + id +
           " on one command; `tarnwick-cli usb use --library` goes back to the maker's library).";
}

}  // namespace tarnwick::cli
