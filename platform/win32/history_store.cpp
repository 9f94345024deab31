// The history lives in the user's local application data, and every record
// is one WriteFile on a handle opened for appending: Windows places each
// such write whole at the end of the file, whoever else appends at once.
//
// Only absolute places count: a relative one would move the history with
// the current folder, so that `history` run elsewhere reads another file.

#include "platform/win32/win32_system.h"

#include <cstdio>
#include <windows.h>

#include "platform/win32/owned_handle.h"
#include "platform/win32/wide_text.h"

namespace tarnwick::os::win32 {
namespace {

// Every folder on the way to `path`'s own. A drive ("C:") or a share's
// first parts cannot be made and need not be.
void MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find_first_of("\\/"); slash != std::string::npos;
         slash = path.find_first_of("\\/", slash + 1)) {
        if (slash > 0) {
            CreateDirectoryW(Widened(path.substr(0, slash)).c_str(), nullptr);
        }
    }
}

// "C:\..." or "\\server\share\...".
bool IsAbsolute(const std::string& path) {
    const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    const bool share = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    return drive || share;
}

// A record a full disk cut short leaves the file without its last line
// feed; the next record then starts with one, so that it stands on a line
// of its own instead of being glued to the cut one.
bool EndsWithoutLineFeed(HANDLE file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart == 0) {
        return false;
    }
    OVERLAPPED at{};
    const ULONGLONG last = static_cast<ULONGLONG>(size.QuadPart) - 1;
    at.Offset = static_cast<DWORD>(last);
    at.OffsetHigh = static_cast<DWORD>(last >> 32);
    char byte = '\n';
    DWORD got = 0;
    return ReadFile(file, &byte, 1, &got, &at) && got == 1 && byte != '\n';
}

// Room for at least one record on the volume of the nearest folder on
// `path`'s way that exists.
bool HasRoomFor(const std::string& path) {
    constexpr ULONGLONG kOneRecord = 4096;
    for (std::size_t slash = path.find_last_of("\\/"); slash != std::string::npos && slash > 0;
         slash = path.find_last_of("\\/", slash - 1)) {
        ULARGE_INTEGER available{};
        if (GetDiskFreeSpaceExW(Widened(path.substr(0, slash + 1)).c_str(), &available, nullptr, nullptr)) {
            return available.QuadPart >= kOneRecord;
        }
    }
    return true;
}

}  // namespace

std::string LocalAppDataHistoryStore::Path() {
    if (std::string named = EnvironmentVariable(L"TARNWICK_HISTORY"); IsAbsolute(named)) {
        return named;
    }
    if (const std::string local = EnvironmentVariable(L"LOCALAPPDATA"); IsAbsolute(local)) {
        return local + "\\Tarnwick\\history.jsonl";
    }
    return {};
}

bool LocalAppDataHistoryStore::Append(const std::string& path, std::string_view line) {
    if (path.empty()) {
        return false;
    }
    MakeFolders(path);
    const OwnedHandle file(CreateFileW(Widened(path).c_str(), FILE_APPEND_DATA | GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                       nullptr));
    if (!file.valid()) {
        return false;
    }
    // Appenders of ours take turns over the look at the last byte and the
    // write, so that one never sees another's write half done; one that
    // holds on too long is not waited for. The lock is on a range no file
    // reaches, so that readers are not held up.
    OVERLAPPED range{};
    range.OffsetHigh = 0x7FFFFFFF;
    bool locked = false;
    for (int attempt = 0; attempt < 100 && !locked; ++attempt) {
        locked = LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range) != 0;
        if (!locked) {
            Sleep(10);
        }
    }
    std::string whole;
    if (EndsWithoutLineFeed(file.get())) {
        whole.reserve(line.size() + 1);
        whole.push_back('\n');
        whole.append(line.begin(), line.end());
        line = whole;
    }
    DWORD written = 0;
    const bool wrote = WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    if (written > 0 && written < line.size()) {
        // A full disk took part of it: ended where the disk still lets it,
        // else by the next append.
        DWORD ended = 0;
        WriteFile(file.get(), "\n", 1, &ended, nullptr);
    }
    if (locked) {
        UnlockFileEx(file.get(), 0, 1, 0, &range);
    }
    return wrote && written == line.size();
}

bool LocalAppDataHistoryStore::Writable(const std::string& path) {
    if (path.empty() || !HasRoomFor(path)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(Widened(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        const OwnedHandle file(CreateFileW(Widened(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.valid();
    }
    for (std::size_t slash = path.find_last_of("\\/"); slash != std::string::npos && slash > 0;
         slash = path.find_last_of("\\/", slash - 1)) {
        const DWORD folder = GetFileAttributesW(Widened(path.substr(0, slash)).c_str());
        if (folder != INVALID_FILE_ATTRIBUTES) {
            return (folder & FILE_ATTRIBUTE_DIRECTORY) != 0;
        }
    }
    return false;
}

std::string LocalAppDataHistoryStore::UtcNow() {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char text[80];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return text;
}

}  // namespace tarnwick::os::win32
