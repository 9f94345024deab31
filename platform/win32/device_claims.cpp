// A claim is a named mutex in this session: Windows gives it back when the
// thread that holds it ends, the process with it, however it ends (the
// next claimant finds it abandoned and takes it). A named section beside it
// says who holds it.

#include "platform/win32/win32_system.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <windows.h>

#include "platform/win32/owned_handle.h"
#include "platform/win32/wide_text.h"

namespace tarnwick::os::win32 {
namespace {

// At most 255 bytes of text go in, so a zero byte always ends it, and readers cap their length at
// this size too.
constexpr DWORD kHolderBytes = 256;

// "Local\" keeps the names to this session, and the mutex and its holder section differ only by
// ".holder".
std::wstring ObjectName(const std::string& name, const char* suffix) {
    return Widened("Local\\Tarnwick." + name + suffix);
}

class MutexClaim final : public DeviceClaim {
public:
    MutexClaim(OwnedHandle mutex, OwnedHandle holder) : mutex_(std::move(mutex)), holder_(std::move(holder)) {}
    ~MutexClaim() override {
        // The name is blanked before the release, so none is left once the claim is free.
        WriteHolder(holder_.get(), {});
        ReleaseMutex(mutex_.get());
    }

    static void WriteHolder(HANDLE section, const std::string& text) {
        // A failed section creation leaves the claim held with no name beside it.
        if (section == nullptr) {
            return;
        }
        void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, kHolderBytes);
        if (view != nullptr) {
            std::memset(view, 0, kHolderBytes);
            std::memcpy(view, text.data(), std::min<std::size_t>(text.size(), kHolderBytes - 1));
            UnmapViewOfFile(view);
        }
    }

private:
    OwnedHandle mutex_;
    OwnedHandle holder_;
};

// A claim that could not be checked: the caller goes on without a guard.
class UnheldClaim final : public DeviceClaim {};

// Empty when no holder section exists or it cannot be mapped.
std::string HolderOf(const std::string& name) {
    const OwnedHandle section(OpenFileMappingW(FILE_MAP_READ, FALSE, ObjectName(name, ".holder").c_str()));
    if (!section.valid()) {
        return {};
    }
    const void* view = MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, kHolderBytes);
    if (view == nullptr) {
        return {};
    }
    const char* text = static_cast<const char*>(view);
    std::string holder(text, strnlen(text, kHolderBytes));
    UnmapViewOfFile(view);
    return holder;
}

}  // namespace

ClaimAttempt MutexDeviceClaims::Claim(const std::string& name) {
    // The mutex is not owned on creation; taking it is left to the zero-timeout wait below.
    OwnedHandle mutex(CreateMutexW(nullptr, FALSE, ObjectName(name, "").c_str()));
    if (!mutex.valid()) {
        return {std::make_unique<UnheldClaim>(), {}};
    }
    const DWORD taken = WaitForSingleObject(mutex.get(), 0);
    if (taken == WAIT_TIMEOUT) {
        // Held elsewhere: no claim, only the holder's text.
        return {nullptr, HolderOf(name)};
    }
    // WAIT_ABANDONED means the last holder ended without releasing, and this thread now owns the
    // mutex.
    if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) {
        return {std::make_unique<UnheldClaim>(), {}};
    }
    OwnedHandle holder(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kHolderBytes,
                                          ObjectName(name, ".holder").c_str()));
    std::string program = ModuleFileName(nullptr);
    // npos + 1 is 0, so a bare name stays whole; "C:\Tools\tw.exe" gives "tw.exe", which is
    // written as "process 1234 (tw.exe)".
    program = program.substr(program.find_last_of("\\/") + 1);
    MutexClaim::WriteHolder(holder.get(), "process " + std::to_string(GetCurrentProcessId()) + " (" + program + ")");
    return {std::make_unique<MutexClaim>(std::move(mutex), std::move(holder)), {}};
}

}  // namespace tarnwick::os::win32
