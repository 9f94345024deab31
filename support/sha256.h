#pragma once
// SHA-256, so that the tool, the simulator and the tests can all say which
// bytes went over the cable.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarnwick {

class Sha256 {
public:
    Sha256();
    void Update(std::span<const std::uint8_t> bytes);
    std::array<std::uint8_t, 32> Finish();
    std::string FinishHex();

    // The same bytes into two digests, read once: as first.Update(bytes)
    // and second.Update(bytes), at little more than the cost of one where
    // the processor has SHA instructions and both stand at a block's edge
    // (a file's digest past its 1024-byte header area, and its payload's).
    static void UpdateBoth(Sha256& first, Sha256& second, std::span<const std::uint8_t> bytes);

    static std::string HexOf(std::span<const std::uint8_t> bytes);
    // The digest of `bytes`, in hex as sha256sum prints it.
    static std::string HexDigestOf(std::span<const std::uint8_t> bytes);

private:
    void Compress(const std::uint8_t* blocks, std::size_t count);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t totalBytes_ = 0;
};

}  // namespace tarnwick
