/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page with the Win32 conversion calls, and
 * reads module paths and environment variables through the wide calls. Each conversion calls
 * twice: once for the length, then again into a buffer of that length. Empty input returns early,
 * because a zero length makes the conversion calls report failure.
 */
#include "platform/win32/wide_text.h"

#include <windows.h>

namespace tarnwick::os::win32 {

std::wstring Widened(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string Utf8Of(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::optional<std::string> AnsiSpelling(std::wstring_view wide) {
    if (wide.empty()) {
        // Empty input can be spelled in any code page.
        return std::string();
    }
    BOOL lost = FALSE;
    // WC_NO_BEST_FIT_CHARS keeps lookalike substitutes out, so `lost` is set for any character the
    // code page lacks.
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, &lost);
    if (length == 0 || lost) {
        return std::nullopt;
    }
    std::string ansi(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), ansi.data(), length,
                        nullptr, &lost);
    return lost ? std::nullopt : std::optional(ansi);
}

std::string ModuleFileName(HMODULE module) {
    // The longest path Windows has, so no folder is too deep.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    // A length equal to the buffer size means the path was cut short, so nothing is returned.
    if (length == 0 || length >= path.size()) {
        return {};
    }
    path.resize(length);
    return Utf8Of(path);
}

std::string EnvironmentVariable(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // A value too long for the buffer makes the call return the size it needs, which is larger
    // than the buffer, and it is treated like an unset variable: empty.
    value.resize(length < value.size() ? length : 0);
    return Utf8Of(value);
}

}  // namespace tarnwick::os::win32
