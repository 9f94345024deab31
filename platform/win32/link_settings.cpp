// The settings file lives in the user's roaming application data.

#include "platform/win32/win32_system.h"

#include <windows.h>

#include "platform/win32/owned_handle.h"
#include "platform/win32/wide_text.h"

namespace tarnwick::os::win32 {

std::optional<std::string> AppDataLinkSettings::UsbVariable() {
    // The last error is cleared first, so only a lookup that reports the variable absent gives
    // nullopt; a variable set to an empty value still gives a string.
    SetLastError(ERROR_SUCCESS);
    if (GetEnvironmentVariableW(L"TARNWICK_USB", nullptr, 0) == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    return EnvironmentVariable(L"TARNWICK_USB");
}

std::string AppDataLinkSettings::Path() {
    const std::string roaming = EnvironmentVariable(L"APPDATA");
    // Only a drive-letter path counts, and an unset APPDATA gives an empty path.
    const bool absolute = roaming.size() >= 3 && roaming[1] == ':';
    return absolute ? roaming + "\\Tarnwick\\usb" : std::string();
}

bool AppDataLinkSettings::Save(const std::string& path, const std::string& text) {
    const std::size_t slash = path.find_last_of("\\/");
    if (slash != std::string::npos) {
        // Only the last folder is made; if its parent is missing, the open below fails.
        CreateDirectoryW(Widened(path.substr(0, slash)).c_str(), nullptr);
    }
    // CREATE_ALWAYS replaces any old contents, and sharing nothing keeps others out while the file
    // is written.
    const OwnedHandle file(CreateFileW(Widened(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file.valid() && WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

bool AppDataLinkSettings::Forget(const std::string& path) {
    // A file that is already gone counts as forgotten.
    return DeleteFileW(Widened(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool AppDataLinkSettings::Exists(const std::string& path) {
    if (GetFileAttributesW(Widened(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    const DWORD error = GetLastError();
    // Errors other than "not found", such as refused access, count as the file being there.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace tarnwick::os::win32
