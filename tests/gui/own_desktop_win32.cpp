#include "tests/gui/own_desktop.h"

#include <cstdlib>

#include <windows.h>

namespace tarnwick::gui_test {
namespace {

// Names the desktop to a test program run again on it (see below).
constexpr const char* kDesktopVariable = "TARNWICK_TEST_DESKTOP";

bool UnderWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine's explorer sets a new desktop up in a process of its own, and puts
// this mark on the desktop's window when it is done.
bool WaitUntilWineDesktopIsReady(HWND desktopWindow)
{
    constexpr ULONGLONG kPatienceMs = 30000;
    const ULONGLONG deadline = GetTickCount64() + kPatienceMs;
    while (GetPropA(desktopWindow, "__wine_display_device_guid") == nullptr) {
        if (GetTickCount64() > deadline) {
            return false;
        }
        Sleep(10);
    }
    return true;
}

bool CanMakeWindows()
{
    const HWND probe =
        CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (probe == nullptr) {
        return false;
    }
    DestroyWindow(probe);
    return true;
}

// Runs this program again, with its own command line and output, on
// `desktop`, and ends with the exit status of that run.
[[noreturn]] void RunAgainOn(const std::string& desktop)
{
    SetEnvironmentVariableA(kDesktopVariable, desktop.c_str());
    std::string desktopName = desktop;
    std::string commandLine = GetCommandLineA();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktopName.data();
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    PROCESS_INFORMATION run{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &run)) {
        ExitProcess(1);
    }
    CloseHandle(run.hThread);
    WaitForSingleObject(run.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(run.hProcess, &status);
    ExitProcess(status);
}

}  // namespace

std::optional<std::string> MoveToOwnDesktop() {
    if (const char* given = std::getenv(kDesktopVariable); given != nullptr) {
        return std::string(given);  // started on it, already up
    }
    const std::string name = "tarnwick-test-" + std::to_string(GetCurrentProcessId());
    HDESK desktop = CreateDesktopA(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (desktop == nullptr) {
        return std::nullopt;
    }
    if (!SetThreadDesktop(desktop)) {
        CloseDesktop(desktop);
        return std::nullopt;
    }
    // A program's first window starts Wine's explorer for the desktop,
    // waits for it a while, and loads the program's display driver from the
    // mark explorer leaves when it is done. On a loaded machine that wait
    // can end before the mark is there: the program then has no driver, and
    // none of its windows can ever be made. Once the desktop is up, a new
    // run of the program on it gets its driver.
    if (UnderWine() && !CanMakeWindows()) {
        if (!WaitUntilWineDesktopIsReady(GetDesktopWindow())) {
            return std::nullopt;
        }
        RunAgainOn(name);
    }
    return name;
}

}  // namespace tarnwick::gui_test
