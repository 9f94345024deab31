/*
 * Declares the POSIX classes behind the System interfaces. RealSystem makes one static instance of
 * each and binds them into System by reference, with PosixFileAccess wrapped by CheckedFileReader
 * and that reader used in turn by RulesProfileStrings. Apart from that wrapping, the classes call
 * nothing of one another. Only DlLibraryLoader keeps state between calls.
 */
#pragma once
// The POSIX implementations of the interfaces in platform/system.h.

#include "platform/file_reader.h"
#include "platform/link_settings.h"
#include "platform/system.h"

namespace tarnwick::os::posix {

class DlLibraryLoader final : public LibraryLoader {
public:
    std::unique_ptr<LoadedLibrary> Load(const std::string& name) override;
    std::vector<std::string> SearchPlaces(const std::string& name) override;
    // Returns a copy, so the text stays valid after later calls to Load.
    std::string LastLoadError() override { return lastError_; }

private:
    std::string lastError_;
};

class FdHandleIo final : public HandleIo {
public:
    // A device that goes away must be a failed write, not a dead process.
    FdHandleIo();
    std::unique_ptr<DevicePipe> Adopt(Handle handle) override;
    void Close(Handle handle) override;
    HandleKindText Describe(Handle handle) override;
};

class PosixFileAccess final : public FileAccess {
public:
    // The file's size comes back through `size`, beside the opened file.
    std::unique_ptr<OpenFile> Open(const std::string& path, Sharing sharing, std::uint64_t& size) override;
};

class SteadyClock final : public Clock {
public:
    std::chrono::steady_clock::time_point Now() override;
};

class ThreadSleeper final : public Sleeper {
public:
    void Sleep(std::chrono::milliseconds duration) override;
};

class LinuxProcess final : public Process {
public:
    std::string ExecutablePath() override;
    std::string SystemVersion() override;
};

class XdgHistoryStore final : public HistoryStore {
public:
    std::string Path() override;
    bool Append(const std::string& path, std::string_view line) override;
    std::string UtcNow() override;
    bool Writable(const std::string& path) override;
};

// Path takes an absolute $XDG_CONFIG_HOME first, then an absolute $HOME, then the password
// database's home folder, and gives empty when none is absolute. Exists counts a path that cannot
// be looked into as present.
class XdgLinkSettings final : public LinkSettings {
public:
    std::optional<std::string> UsbVariable() override;
    std::string Path() override;
    bool Save(const std::string& path, const std::string& text) override;
    bool Forget(const std::string& path) override;
    bool Exists(const std::string& path) override;
};

class FlockDeviceClaims final : public DeviceClaims {
public:
    ClaimAttempt Claim(const std::string& name) override;
};

}  // namespace tarnwick::os::posix
