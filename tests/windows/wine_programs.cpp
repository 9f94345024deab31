/*
 * Finds the Windows build's programs from the configured folders, names Linux paths as Wine's Z:
 * drive shows them, and runs programs through WineRun with carriage returns dropped from their
 * output. InPrefixOf reads an executable's machine field to pick the prefix of its width, and
 * MakeImage has vantrel-sim write the image a test sends.
 */
#include "tests/windows/wine_programs.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "tests/support/bin_dir.h"

namespace tarnwick::test {

std::string WindowsBinDir() { return TARNWICK_WINDOWS_BIN; }
std::string OtherWidthBinDir() { return TARNWICK_WINDOWS_BIN_OTHER; }
std::string WindowsCli() { return WindowsBinDir() + "/tarnwick-cli.exe"; }

// For example /tmp/a/image.rad becomes Z:\tmp\a\image.rad.
std::string WindowsPath(const std::string& path) {
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

std::string WineRun() { return TARNWICK_WINE_RUN; }

std::string InPrefixOf(const std::string& program) {
    std::ifstream file(program, std::ios::binary);
    std::uint32_t headerAt = 0;
    std::uint16_t machine = 0;
    // Offset 60 holds where the PE header starts, and its machine field follows the four-byte
    // signature; 0x8664 means x86-64, and any other value, including the 0 left by a failed read,
    // gives i686.
    file.seekg(60);
    file.read(reinterpret_cast<char*>(&headerAt), sizeof headerAt);
    file.seekg(headerAt + 4);
    file.read(reinterpret_cast<char*>(&machine), sizeof machine);
    return std::string("TARNWICK_WINE_ARCH=") + (machine == 0x8664 ? "x86_64" : "i686");
}

// The program goes first, so WineRun gets it as the command to start.
std::vector<std::string> UnderWine(const std::string& program, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), program);
    return arguments;
}

std::optional<ProgramResult> RunUnderWine(const std::string& program, const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& environment,
                                          std::chrono::milliseconds timeout) {
    std::optional<ProgramResult> result = RunProgram(WineRun(), UnderWine(program, arguments), environment, timeout);
    if (result) {
        std::erase(result->output, '\r');
    }
    return result;
}

bool MakeImage(const std::string& out, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"make-image", out};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::optional<ProgramResult> made = RunProgram(BinPath("vantrel-sim"), words);
    return made && made->exitCode == 0;
}

}  // namespace tarnwick::test
