/*
 * Starts a separate Windows program and drives it from outside through system calls and window
 * messages. ProgramProcess owns the child's process handle, and WaitForWindow uses it both to
 * match windows by owning process id and to stop looking once the child has ended. Every waiting
 * helper polls every 10 ms against a steady-clock deadline and re-enumerates windows on each look,
 * so controls created late are still found. Texts cross the boundary as UTF-16 and come back to
 * callers as UTF-8 through Wide and TextOf.
 */
#include "tests/gui/win32_program.h"

#include <cstring>
#include <thread>

namespace tarnwick::gui_test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kLookEvery{10};

// The test's environment block with `extra` entries added or replacing.
std::string EnvironmentBlock(const std::vector<std::string>& extra) {
    std::vector<std::string> entries;
    if (char* strings = GetEnvironmentStringsA()) {
        for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
            entries.emplace_back(entry);
        }
        FreeEnvironmentStringsA(strings);
    }
    for (const std::string& entry : extra) {
        // The name keeps its '=', so "PATH=" replaces only PATH and leaves an entry like PATHEXT
        // alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(entries, [&](const std::string& old) { return old.starts_with(name); });
        entries.push_back(entry);
    }
    std::string block;
    for (const std::string& entry : entries) {
        block += entry;
        block += '\0';
    }
    // The block is NUL-separated entries plus one final NUL, as CreateProcessA expects for an ANSI
    // environment: {"A=1","B=2"} gives "A=1\0B=2\0\0".
    block += '\0';
    return block;
}

struct WindowSearch {
    DWORD processId;
    std::wstring caption;
    HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t text[256] = {};
    // At most 255 characters are read, so only captions up to that length can match.
    GetWindowTextW(window, text, 256);
    if (owner == search.processId && IsWindowVisible(window) && search.caption == text) {
        search.found = window;
        // FALSE stops EnumWindows at the first match.
        return FALSE;
    }
    return TRUE;
}

std::wstring Wide(const std::string& utf8) {
    // A UTF-16 string never needs more code units than the UTF-8 has bytes, so this buffer is
    // always large enough. A failed conversion returns 0 and leaves the string empty.
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
        CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), static_cast<int>(wide.size()))));
    return wide;
}

// The visible child windows of one class, in creation order.
struct ChildSearch {
    std::wstring className;
    std::vector<HWND> found;
};

BOOL CALLBACK MatchChild(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<ChildSearch*>(parameter);
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    if (IsWindowVisible(window) && search.className == className) {
        search.found.push_back(window);
    }
    return TRUE;
}

std::vector<HWND> ChildrenOfClass(HWND parent, const wchar_t* className) {
    ChildSearch search{className, {}};
    // EnumChildWindows also walks grandchildren, so controls nested inside other children are
    // included.
    EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

ProgramProcess::ProgramProcess(const std::string& program, const std::string& desktop,
                               const std::vector<std::string>& environment,
                               const std::vector<std::string>& arguments, const std::string& logPath) {
    // Each part is quoted so that paths and arguments containing spaces reach the child as single
    // arguments.
    std::string commandLine = "\"" + program + "\"";
    for (const std::string& argument : arguments) {
        commandLine += " \"" + argument + "\"";
    }
    // lpDesktop and the command line must be writable buffers for CreateProcessA, hence these
    // non-const copies.
    std::string desktopName = desktop;
    std::string block = EnvironmentBlock(environment);
    const std::string folder = program.substr(0, program.find_last_of("/\\"));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktopName.data();
    HANDLE log = INVALID_HANDLE_VALUE;
    if (!logPath.empty()) {
        // The log handle is made inheritable, and handle inheritance is requested only when it
        // opened, so the child writes to its own copy.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        log = CreateFileA(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = log;
        startup.hStdError = log;
    }
    PROCESS_INFORMATION info{};
    const BOOL created = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr,
                                        log != INVALID_HANDLE_VALUE, 0, block.data(), folder.c_str(), &startup,
                                        &info);
    if (log != INVALID_HANDLE_VALUE) {
        // The child holds its inherited copy, so the parent's handle can be closed whether or not
        // creation succeeded.
        CloseHandle(log);
    }
    if (!created) {
        // On failure process_ stays null, so started() reports false and Running, Wait and the
        // destructor do nothing.
        return;
    }
    // Only the process handle is needed afterwards, for waiting, exit codes and termination.
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
}

ProgramProcess::~ProgramProcess() {
    if (process_ == nullptr) {
        return;
    }
    if (Running()) {
        TerminateProcess(process_, 1);
        // Waits up to 5 s for the termination to finish before the handle is closed.
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
}

bool ProgramProcess::Running() const {
    return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> ProgramProcess::Wait(std::chrono::milliseconds timeout) {
    // A wait that times out or fails gives nullopt, as does a process that never started.
    if (process_ == nullptr || WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    return status;
}

HWND WaitForWindow(const ProgramProcess& process, const std::string& caption, std::chrono::milliseconds timeout) {
    WindowSearch search{process.id(), Wide(caption)};
    const auto deadline = Clock::now() + timeout;
    // Ends early once the child has exited, since a dead process can show no window.
    while (Clock::now() < deadline && process.Running()) {
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            return search.found;
        }
        std::this_thread::sleep_for(kLookEvery);
    }
    return nullptr;
}

std::string TextOf(HWND window) {
    wchar_t text[512] = {};
    const int length = GetWindowTextW(window, text, 512);
    // Each UTF-16 unit becomes at most 3 UTF-8 bytes, and a surrogate pair becomes 4 bytes from 2
    // units, so length * 3 always fits.
    std::string utf8(static_cast<std::size_t>(length) * 3, '\0');
    utf8.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(),
                                                             static_cast<int>(utf8.size()), nullptr, nullptr)));
    return utf8;
}

bool WaitForControlText(HWND dialog, int id, const std::string& text, std::chrono::milliseconds timeout,
                        const std::function<void()>& meanwhile) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // meanwhile runs before each look, so the first check already sees its effects.
        if (meanwhile) {
            meanwhile();
        }
        // A missing control reads as an empty text here and never matches a non-empty `text`.
        if (TextOf(GetDlgItem(dialog, id)) == text) {
            return true;
        }
        std::this_thread::sleep_for(kLookEvery);
    }
    return false;
}

bool WaitForLabelText(HWND window, const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        for (HWND label : ChildrenOfClass(window, L"Static")) {
            if (TextOf(label) == text) {
                return true;
            }
        }
        std::this_thread::sleep_for(kLookEvery);
    }
    return false;
}

COLORREF PixelOf(HWND window, int x, int y) {
    // Another process's window is read where it shows: on the screen.
    POINT point{x, y};
    ClientToScreen(window, &point);
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, point.x, point.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

bool ClickButton(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    // PostMessageW returns at once, whereas SendMessage would block for as long as a modal box
    // opened by the click stays up.
    return button != nullptr && PostMessageW(button, BM_CLICK, 0, 0) != 0;
}

std::string MessageTextOf(HWND box) {
    std::string text;
    for (HWND label : ChildrenOfClass(box, L"Static")) {
        text += TextOf(label);
    }
    return text;
}

bool ClickOnlyButton(HWND box) {
    const std::vector<HWND> buttons = ChildrenOfClass(box, L"Button");
    // Zero or several buttons give false, and nothing is clicked.
    return buttons.size() == 1 && PostMessageW(buttons.front(), BM_CLICK, 0, 0) != 0;
}

bool ChooseFile(HWND fileDialog, const std::string& path) {
    // The name field is the dialog's one edit control.
    const std::vector<HWND> fields = ChildrenOfClass(fileDialog, L"Edit");
    if (fields.size() != 1) {
        return false;
    }
    // SendMessageW is synchronous, so the temporary wide string outlives the call and the text is
    // already in the field before OK is posted.
    SendMessageW(fields.front(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(path).c_str()));
    return ClickButton(fileDialog, IDOK);
}

void PressKey(HWND window, WORD virtualKey) {
    // As the keyboard sends it: to the window in front, through the input
    // queue, where the program's own keyboard handling sees it (a posted
    // key message would bypass that).
    SetForegroundWindow(window);
    INPUT keys[2] = {};
    keys[0].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = virtualKey;
    // The second event copies the first and adds KEYEVENTF_KEYUP, so the key goes down and then
    // up.
    keys[1] = keys[0];
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
}

}  // namespace tarnwick::gui_test
