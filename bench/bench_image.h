#pragma once
// The image the whole-transfer benchmarks send: a USB e-flash image whose
// header announces its own size, with a payload no two pieces of which are
// alike, so that a shifted or repeated piece would show.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tarnwick::bench {

inline std::vector<std::uint8_t> BenchImage(std::uint64_t payload) {
    std::vector<std::uint8_t> image(1024 + payload);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 131 + (i >> 10));
    }
    std::fill(image.begin(), image.begin() + 1024, 0x11);
    image[0] = '$';
    image[1] = 1;
    image[2] = 1;
    for (int byte = 0; byte < 4; ++byte) {
        image[7 + byte] = static_cast<std::uint8_t>(image.size() >> (8 * byte));
    }
    return image;
}

// Writes such an image of `payload` bytes to `path`, and gives its bytes.
inline std::vector<std::uint8_t> WriteBenchImage(const std::string& path, std::uint64_t payload) {
    std::vector<std::uint8_t> image = BenchImage(payload);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return image;
}

}  // namespace tarnwick::bench
