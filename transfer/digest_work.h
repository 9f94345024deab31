#pragma once
// Digests of parts of an image block, taken beside its send so that they
// never hold up a write, nor the report of the send's end.
//
// A thread of the lowest priority works on them while the writes go on; on
// a busy machine it may get almost no time. So once the writes are over,
// the thread that reports the end joins in at its own priority and takes
// what is left, waiting for the other thread only while that one hashes
// its current slice. When Finish returns, every digest is taken and no
// thread reads the block again: it may be given back at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "support/sha256.h"

namespace tarnwick {

class DigestWork {
public:
    // Slices small enough that waiting for another thread's one is never
    // noticed.
    static constexpr std::size_t kSliceBytes = std::size_t{64} << 10;

    // `into` receives the lower-case hex digest of `bytes` once Finish has
    // returned, and `tailInto`, when given, that of the bytes from
    // `tailFrom` on, taken in the same pass over them; all must stay alive
    // until then.
    void Add(std::span<const std::uint8_t> bytes, std::string& into, std::size_t tailFrom = 0,
             std::string* tailInto = nullptr);
    bool empty() const { return parts_.empty(); }

    // On the thread beside the send: hashes slices that no other thread is
    // hashing, until none is left or Finish has begun.
    void WorkBeside();
    // Hashes everything that is left on the calling thread. From its start
    // the thread beside takes no further slice: a thread of the lowest
    // priority holding the next slice would make this one wait again for
    // every slice.
    void Finish();

private:
    struct Part {
        std::span<const std::uint8_t> bytes;
        std::string* into = nullptr;  // null once the part is done
        std::size_t tailFrom = 0;
        std::string* tailInto = nullptr;
        std::mutex busy;  // held while a slice is hashed
        std::size_t done = 0;
        Sha256 sha;
        Sha256 tailSha;
    };

    // With part.busy held: hashes its next slice; false when it had none.
    static bool HashSlice(Part& part);

    std::vector<std::unique_ptr<Part>> parts_;
    std::atomic<bool> finishing_{false};
};

}  // namespace tarnwick
