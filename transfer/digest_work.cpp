/*
 * Hashes each added span slice by slice, each slice under that part's mutex, so the thread beside
 * and the finishing thread never hash the same bytes twice; a part whose into is null counts as
 * done for both.
 */
#include "transfer/digest_work.h"

#include <algorithm>

namespace tarnwick {

void DigestWork::Add(std::span<const std::uint8_t> bytes, std::string& into, std::size_t tailFrom,
                     std::string* tailInto) {
    auto part = std::make_unique<Part>();
    part->bytes = bytes;
    part->into = &into;
    // Clamped, so a tail start at or past the end yields the digest of no bytes.
    part->tailFrom = std::min(tailFrom, bytes.size());
    part->tailInto = tailInto;
    parts_.push_back(std::move(part));
}

bool DigestWork::HashSlice(Part& part) {
    if (part.into == nullptr) {
        return false;
    }
    const bool inTail = part.tailInto != nullptr && part.done >= part.tailFrom;
    std::size_t end = std::min(part.done + kSliceBytes, part.bytes.size());
    // Slices stop at tailFrom, so the tail digest starts exactly there: with tailFrom 100000,
    // slices end at 65536, then 100000, then go into both hashes.
    if (part.tailInto != nullptr && !inTail) {
        end = std::min(end, part.tailFrom);
    }
    const std::span<const std::uint8_t> slice = part.bytes.subspan(part.done, end - part.done);
    if (inTail) {
        Sha256::UpdateBoth(part.sha, part.tailSha, slice);
    } else {
        part.sha.Update(slice);
    }
    part.done = end;
    if (part.done == part.bytes.size()) {
        *part.into = part.sha.FinishHex();
        if (part.tailInto != nullptr) {
            *part.tailInto = part.tailSha.FinishHex();
        }
        // Marks the part done; an empty span ends on its first slice.
        part.into = nullptr;
    }
    return true;
}

// A part another thread is hashing is left to it: this thread moves on to
// the next.
void DigestWork::WorkBeside() {
    for (const std::unique_ptr<Part>& part : parts_) {
        for (;;) {
            if (finishing_.load(std::memory_order_relaxed)) {
                return;
            }
            std::unique_lock lock(part->busy, std::try_to_lock);
            if (!lock.owns_lock() || !HashSlice(*part)) {
                break;
            }
        }
    }
}

void DigestWork::Finish() {
    // From here on, each lock below blocks only while the thread beside finishes the slice it
    // already holds.
    finishing_.store(true, std::memory_order_relaxed);
    for (const std::unique_ptr<Part>& part : parts_) {
        for (;;) {
            std::lock_guard lock(part->busy);
            if (!HashSlice(*part)) {
                break;
            }
        }
    }
}

}  // namespace tarnwick
