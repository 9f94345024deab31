// Any bytes as the history file. Reading it from the end must not crash,
// must find the same transfers whatever the size of the chunks it reads,
// and must show nothing unchecked: numbers within their bounds, and only
// lines a strict JSON reader takes.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transfer/history_reader.h"
#include "support/json_value.h"

namespace {

// Serves the fuzzer's bytes as the only file there is.
class BytesAsHistory final : public tarnwick::os::FileReader {
public:
    explicit BytesAsHistory(std::string bytes) : bytes_(std::move(bytes)) {}

    tarnwick::os::FilePrefix ReadSlice(const std::string&, std::uint64_t offset, std::size_t count) override {
        const std::size_t from = std::min<std::size_t>(offset, bytes_.size());
        return {tarnwick::os::FileStatus::Ok, bytes_.substr(from, count), bytes_.size()};
    }
    tarnwick::os::FilePrefix ReadPrefix(const std::string&, std::size_t) override { return {}; }
    tarnwick::os::LoadedFile LoadWhole(const std::string&, std::uint64_t) override { return {}; }
    std::optional<std::string> ReadText(const std::string&, std::size_t) override { return std::nullopt; }

private:
    std::string bytes_;
};

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool SameTransfers(const tarnwick::HistoryTail& a, const tarnwick::HistoryTail& b) {
    if (a.skipped != b.skipped || a.transfers.size() != b.transfers.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.transfers.size(); ++i) {
        if (a.transfers[i].json != b.transfers[i].json || a.transfers[i].outcome != b.transfers[i].outcome) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick;
    if (size == 0) {
        return 0;
    }
    // The first byte says how many transfers are wanted and how small the
    // chunks are, so that chunk edges fall anywhere within a line.
    const std::size_t wanted = data[0] % 8;
    const std::size_t smallChunk = 1 + data[0] / 8;
    constexpr std::size_t kLongestLine = 2048;
    BytesAsHistory file(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    const HistoryTail tail = ReadHistoryTail(file, "history.jsonl", wanted, {smallChunk, kLongestLine});
    const HistoryTail whole = ReadHistoryTail(file, "history.jsonl", wanted, {size, kLongestLine});
    Require(tail.status == os::FileStatus::Ok && SameTransfers(tail, whole));
    Require(tail.transfers.size() <= wanted);
    for (const HistoryTransfer& transfer : tail.transfers) {
        const std::optional<JsonValue> json = JsonValue::Parse(transfer.json);
        Require(json.has_value() && (*json)["outcome"].AsString() == transfer.outcome);
        Require(transfer.json.find('\n') == std::string::npos);
        const bool interrupted = transfer.outcome == "interrupted";
        Require(interrupted != transfer.sent.has_value());
        Require(transfer.sent.has_value() == transfer.payload.has_value());
        Require(transfer.sent.has_value() == transfer.seconds.has_value());
        if (!interrupted) {
            Require(*transfer.sent <= *transfer.payload && *transfer.payload <= 0xFFFFFFFF);
            Require(std::isfinite(*transfer.seconds) && *transfer.seconds >= 0 && *transfer.seconds <= 3.2e8);
        }
    }
    return 0;
}
