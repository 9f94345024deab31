/*
 * Streams bytes into a SHA-256 digest. Update gathers input into 64-byte blocks, keeping an
 * incomplete block in pending_, and hands whole blocks to a compression function chosen once: the
 * accelerated one where the processor has SHA instructions, else the portable one. Finish pads the
 * message with a marker byte, zeros and the bit length, then reads the state out big-endian.
 * UpdateBoth gives two digests the same bytes and uses the shared two-state pass only when both
 * stand at a block edge.
 */
#include "support/sha256.h"

#include "support/sha256_blocks.h"

#include <cstring>

namespace tarnwick {
namespace {

using CompressFunction = void (*)(sha256_blocks::State&, const std::uint8_t*, std::size_t);

// Chosen at the first use: the processor does not change while we run.
CompressFunction ChosenCompress() {
    // A function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe.
    static const CompressFunction chosen = sha256_blocks::AcceleratedAvailable()
                                               ? sha256_blocks::CompressAccelerated
                                               : sha256_blocks::CompressPortable;
    return chosen;
}

}  // namespace

// The initial hash state that the SHA-256 standard fixes.
Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::Compress(const std::uint8_t* blocks, std::size_t count) {
    ChosenCompress()(state_, blocks, count);
}

void Sha256::Update(std::span<const std::uint8_t> bytes) {
    totalBytes_ += bytes.size();
    std::size_t offset = 0;
    // A partial block is topped up first. With 60 bytes pending and 10 coming in, 4 complete the
    // block, it is compressed, and the other 6 become the new pending bytes.
    if (pendingSize_ > 0) {
        const std::size_t take = std::min(bytes.size(), pending_.size() - pendingSize_);
        std::memcpy(pending_.data() + pendingSize_, bytes.data(), take);
        pendingSize_ += take;
        offset = take;
        if (pendingSize_ < pending_.size()) {
            return;
        }
        Compress(pending_.data(), 1);
        pendingSize_ = 0;
    }
    // wholeBlocks may be 0; a count of 0 leaves the state as it was.
    const std::size_t wholeBlocks = (bytes.size() - offset) / 64;
    Compress(bytes.data() + offset, wholeBlocks);
    offset += wholeBlocks * 64;
    pendingSize_ = bytes.size() - offset;
    if (pendingSize_ > 0) {
        std::memcpy(pending_.data(), bytes.data() + offset, pendingSize_);
    }
}

void Sha256::UpdateBoth(Sha256& first, Sha256& second, std::span<const std::uint8_t> bytes) {
    const std::size_t wholeBlocks = bytes.size() / 64;
    // A pending prefix would make each digest's blocks start at a different offset in `bytes`, so
    // the shared pass needs both empty; otherwise each takes the plain path.
    if (first.pendingSize_ != 0 || second.pendingSize_ != 0 || wholeBlocks == 0 ||
        !sha256_blocks::AcceleratedAvailable()) {
        first.Update(bytes);
        second.Update(bytes);
        return;
    }
    sha256_blocks::CompressTwoAccelerated(first.state_, second.state_, bytes.data(), wholeBlocks);
    // These blocks bypass Update, so their bytes are counted here; the tail below goes through
    // Update, which counts its own.
    first.totalBytes_ += wholeBlocks * 64;
    second.totalBytes_ += wholeBlocks * 64;
    const auto rest = bytes.subspan(wholeBlocks * 64);
    first.Update(rest);
    second.Update(rest);
}

std::array<std::uint8_t, 32> Sha256::Finish() {
    // The length is read before padding, because the padding's own Updates add to totalBytes_. For
    // example, 3 bytes give 24.
    const std::uint64_t bitLength = totalBytes_ * 8;
    const std::uint8_t marker = 0x80;
    Update({&marker, 1});
    const std::uint8_t zero = 0;
    // Zeros bring the block to 56 bytes, leaving 8 for the length. If the marker leaves more than
    // 56 pending, the zeros first fill and compress that block. For example, 60 bytes plus the
    // marker make 61; 3 zeros complete the block, then 56 more follow.
    while (pendingSize_ != 56) {
        Update({&zero, 1});
    }
    std::array<std::uint8_t, 8> length{};
    for (int i = 0; i < 8; ++i) {
        // The bit length is written most significant byte first.
        length[i] = static_cast<std::uint8_t>(bitLength >> (56 - 8 * i));
    }
    Update(length);
    std::array<std::uint8_t, 32> digest{};
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Each state word is written most significant byte first.
            digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
        }
    }
    return digest;
}

std::string Sha256::FinishHex() { return HexOf(Finish()); }

std::string Sha256::HexDigestOf(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    hash.Update(bytes);
    return hash.FinishHex();
}

std::string Sha256::HexOf(std::span<const std::uint8_t> bytes) {
    // Two digits per byte, high nibble first: 0xA5 gives "a5".
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0f]);
    }
    return hex;
}

}  // namespace tarnwick
