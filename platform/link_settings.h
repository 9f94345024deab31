#pragma once
// Which way the programs reach the device, kept between runs: the variable
// TARNWICK_USB, and a small settings file that `tarnwick-cli usb use`
// writes, so that the window, which reads no command line, can be pointed
// at a USB device too.

#include <optional>
#include <string>

namespace tarnwick::os {

class LinkSettings {
public:
    virtual ~LinkSettings() = default;
    // $TARNWICK_USB; nullopt when it is not set. Set but empty is told
    // apart, since it names no device and must not fall back in silence.
    virtual std::optional<std::string> UsbVariable() = 0;
    // The settings file: tarnwick/usb under $XDG_CONFIG_HOME, else
    // ~/.config (Tarnwick\usb under %APPDATA% on Windows). Only absolute
    // places count; empty when there is none.
    virtual std::string Path() = 0;
    // Writes `text` as the whole file, making its folder; false when it cannot.
    virtual bool Save(const std::string& path, const std::string& text) = 0;
    // Removes the file; true when it is gone (or was never there).
    virtual bool Forget(const std::string& path) = 0;
    // Whether anything is at `path`: a settings file that is there but
    // cannot be read is told apart from one never written.
    virtual bool Exists(const std::string& path) = 0;
};

}  // namespace tarnwick::os
