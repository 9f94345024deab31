/*
 * Supplies the test doubles and plumbing that let the real main window run inside the test
 * process. RecordingPrompts answers choosers from queued replies and records every message and
 * owner. FolderLibraryLoader limits library loading to one folder, and FixedProcess gives the
 * executable path as a file in the fixture's temporary folder. WindowFixture joins both into an
 * os::System made otherwise of the real system's parts and hands it to the dialog when Open is
 * called. RunModal and the pump functions then handle events while a test waits for conditions.
 */
#include "tests/gui/window_fixture.h"

#include <fstream>
#include <thread>
#include <utility>

#include <wx/app.h>
#include <wx/evtloop.h>

#include "app/template_builder.h"
#include "device/device_library.h"

namespace tarnwick::gui_test {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// The test program's own folder: the build puts every program and the
// stand-in library there, and the doubles below it.
std::string BinFolder() {
    const std::string self = os::RealSystem().process.ExecutablePath();
    return self.substr(0, self.find_last_of("/\\"));
}

}  // namespace

std::optional<std::string> RecordingPrompts::ChooseImageFile(wxWindow* owner) {
    ++choosersShown_;
    owners_.push_back(owner);
    if (whileChoosing_) {
        // std::exchange clears the action before calling it, so it runs once even if it reenters
        // the chooser, and it may queue a fresh action.
        std::exchange(whileChoosing_, nullptr)();
    }
    // An empty queue behaves like a cancelled chooser. A queued nullopt gives the same result for
    // one specific call.
    if (answers_.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

// Device choosers are recorded but not counted in choosersShown_.
std::optional<std::size_t> RecordingPrompts::ChooseDevice(wxWindow* owner, const DeviceChooserPage& page) {
    owners_.push_back(owner);
    devicePages_.push_back(page);
    if (deviceAnswers_.empty()) {
        return std::nullopt;
    }
    const std::optional<std::size_t> answer = deviceAnswers_.front();
    deviceAnswers_.pop_front();
    return answer;
}

void RecordingPrompts::ShowMessage(wxWindow* owner, const wxString& text) {
    owners_.push_back(owner);
    messages_.push_back(text);
}

// True when nothing has been shown yet.
bool RecordingPrompts::AllOwnedBy(const wxWindow* window) const {
    for (const wxWindow* owner : owners_) {
        if (owner != window) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<os::LoadedLibrary> FolderLibraryLoader::Load(const std::string& name) {
    // An empty folder means no library at all, which the window sees as a load failure.
    if (folder_.empty()) {
        return nullptr;
    }
    return os::RealSystem().libraries.Load(folder_ + kSeparator + name);
}

std::string DoubleFolder(const std::string& name) {
    return BinFolder() + kSeparator + "doubles" + kSeparator + name;
}
std::string StandInFolder() { return BinFolder(); }

PaintCounter::PaintCounter(wxWindow& window) : window_(window) {
    // Bound through the window's own event table and unbound in the destructor, so no event
    // reaches a destroyed counter.
    window_.Bind(wxEVT_PAINT, &PaintCounter::OnPaint, this);
}

PaintCounter::~PaintCounter() { window_.Unbind(wxEVT_PAINT, &PaintCounter::OnPaint, this); }

void PaintCounter::OnPaint(wxPaintEvent& event) {
    ++passes_;
    // Skip lets the window's own paint handler still run, so counting changes nothing on screen.
    event.Skip();
}

// system_ refers to libraries and process_, which are declared before it and therefore constructed
// first.
WindowFixture::WindowFixture()
    : process_(folder.File("tarnwick")),
      system_{libraries, os::RealSystem().handles, os::RealSystem().files, os::RealSystem().profiles,
              os::RealSystem().clock, os::RealSystem().sleeper, process_, os::RealSystem().history,
              os::RealSystem().claims, os::RealSystem().linkSettings} {}

WindowFixture::~WindowFixture() = default;

void WindowFixture::WriteLangIni(const std::string& text) { WriteFile("lang.ini", text); }

std::string WindowFixture::WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = folder.File(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

CTarnwickDlg& WindowFixture::Open() {
    // Any earlier dialog is replaced and destroyed.
    dialog_ = std::make_unique<CTarnwickDlg>(nullptr, DialogServices{system_, prompts});
    return *dialog_;
}

int WindowFixture::RunModal(const std::function<void()>& script) {
    CTarnwickDlg& window = *dialog_;
    // CallAfter runs the script only once ShowModal's loop is handling events. The references stay
    // valid because ShowModal does not return before the script has finished.
    window.CallAfter([&window, &script] {
        script();
        if (IsOpen(window)) {
            window.EndModal(kScriptLeftOpen);
        }
    });
    return window.ShowModal();
}

// done is checked before the deadline, so a condition that already holds returns true even with a
// zero timeout.
bool WindowFixture::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Passing true makes a nested call return quietly instead of asserting while events are
        // already being handled.
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void WindowFixture::PumpFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // The timeout is twice the duration so the deadline condition, not the timeout, ends the wait.
    PumpUntil([deadline] { return std::chrono::steady_clock::now() >= deadline; }, duration * 2);
}

wxWindow* WindowFixture::Control(int templateId) { return dialog_->FindWindow(WxIdFor(templateId)); }

wxString WindowFixture::LabelOf(int templateId) {
    wxWindow* control = Control(templateId);
    // A missing control gives a fixed marker text, so label comparisons fail instead of
    // dereferencing null.
    return control == nullptr ? wxString("<no control>") : control->GetLabel();
}

}  // namespace tarnwick::gui_test
