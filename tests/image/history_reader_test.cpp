// The history read from its end: began and ended lines paired by id, a
// began line alone shown as interrupted, older whole records, and the lines
// that are not records, whatever the chunks the file is read in.

#include "transfer/history_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/json_value.h"

namespace tarnwick {
namespace {

// Serves `text` as the history file. Another program goes on appending a
// record while it is read: what it appends after the reading began must
// change nothing.
class GrowingHistory final : public os::FileReader {
public:
    explicit GrowingHistory(std::string text) : text_(std::move(text)) {}

    // Returns the text and size as they stood at the call, then appends the start of a record with
    // no line feed, so every later read sees a longer file whose new end is an unfinished line.
    // The offset is clamped, so a read past the end gives an empty slice rather than throwing.
    os::FilePrefix ReadSlice(const std::string&, std::uint64_t offset, std::size_t count) override {
        os::FilePrefix slice{os::FileStatus::Ok, text_.substr(std::min<std::size_t>(offset, text_.size()), count),
                             text_.size()};
        text_ += "{\"v\": 1, \"time\": ";
        return slice;
    }
    // Only ReadSlice serves the history; the other reads give empty default results.
    os::FilePrefix ReadPrefix(const std::string&, std::size_t) override { return {}; }
    os::LoadedFile LoadWhole(const std::string&, std::uint64_t) override { return {}; }
    std::optional<std::string> ReadText(const std::string&, std::size_t) override { return std::nullopt; }

private:
    std::string text_;
};

// The fields every record shares, without braces; the image path is "/fw/" plus the name, which
// the test strips again with substr(4).
std::string Start(const std::string& image) {
    return "\"v\": 1, \"time\": \"2026-12-13T12:00:00.123Z\", \"tool\": \"tarnwick\", \"version\": \"1.0.0.1\", "
           "\"front_end\": \"station\", \"unit\": 3, \"image\": \"/fw/" +
           image +
           "\", \"image_size\": 1049600, \"image_sha256\": \"\", \"image_kind\": \"nand\", \"image_date\": null, "
           "\"library\": \"/lib/libVantrelUSB.so\", \"library_sha256\": \"\"";
}
// The fields a finished record adds, led by a comma so they can follow Start directly; only the
// outcome varies.
std::string End(const std::string& outcome) {
    return ", \"outcome\": \"" + outcome +
           "\", \"failure\": null, \"sent\": 4096, \"payload\": 1048576, \"seconds\": 2.5, \"bytes_per_second\": 1638";
}
// A began line has id, phase and the start fields but no outcome or sent count.
std::string Began(const std::string& id, const std::string& image) {
    return "{\"id\": \"" + id + "\", \"phase\": \"began\", " + Start(image) + "}";
}
std::string Ended(const std::string& id, const std::string& image, const std::string& outcome) {
    return "{\"id\": \"" + id + "\", \"phase\": \"ended\", " + Start(image) + End(outcome) + "}";
}
// A record with no id or phase, holding start and end in one line, as older records do.
std::string Whole(const std::string& image, const std::string& outcome) {
    return "{" + Start(image) + End(outcome) + "}";
}

// Two ids, so lines of two transfers can interleave in one file.
constexpr const char* kA = "00000000000000a1";
constexpr const char* kB = "00000000000000b2";

struct TailCase {
    const char* what;
    std::vector<std::string> lines;
    std::string unended;  // bytes after the last line feed
    // The most transfers asked for, passed as ReadHistoryTail's count.
    std::size_t last;
    std::vector<std::string> shown;  // "image outcome", oldest first
    std::size_t skipped;
};

// Lets gtest print a failing case by its description instead of its bytes.
void PrintTo(const TailCase& c, std::ostream* out) { *out << c.what; }

class HistoryTailTest : public testing::TestWithParam<TailCase> {};

TEST_P(HistoryTailTest, ShowsTheLastTransfersInTheOrderTheyEnded) {
    const TailCase& c = GetParam();
    std::string text;
    for (const std::string& line : c.lines) {
        text += line + "\n";
    }
    // The unended bytes carry no line feed, so they stand for a record still being written.
    text += c.unended;
    // A chunk of one byte, one that splits every line, one that holds all.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{97}, std::size_t{64} << 10}) {
        // A fresh file for each chunk size, since each read grows the text.
        GrowingHistory file(text);
        const HistoryTail tail = ReadHistoryTail(file, "history.jsonl", c.last, {chunk, 1000});
        EXPECT_EQ(tail.status, os::FileStatus::Ok);
        std::vector<std::string> shown;
        for (const HistoryTransfer& transfer : tail.transfers) {
            shown.push_back(transfer.image.substr(4) + " " + transfer.outcome);
            EXPECT_EQ(transfer.sent.has_value(), transfer.outcome != "interrupted");
            // The kept json must parse and hold the same outcome as the parsed field, including
            // "interrupted" for a transfer whose only line is a began line with no outcome field.
            const std::optional<JsonValue> json = JsonValue::Parse(transfer.json);
            ASSERT_TRUE(json.has_value()) << transfer.json;
            EXPECT_EQ((*json)["outcome"].AsString(), transfer.outcome);
        }
        EXPECT_EQ(shown, c.shown) << "chunks of " << chunk;
        EXPECT_EQ(tail.skipped, c.skipped) << "chunks of " << chunk;
    }
}

// Cases are named by index, since their descriptions hold spaces, which gtest does not allow in
// test names.
INSTANTIATE_TEST_SUITE_P(
    Lines, HistoryTailTest,
    testing::Values(
        TailCase{"a began line and its end are one transfer",
                 {Began(kA, "one"), Ended(kA, "one", "complete")}, "", 20, {"one complete"}, 0},
        TailCase{"a began line without an end was interrupted",
                 {Began(kA, "one"), Ended(kA, "one", "failed"), Began(kB, "two")}, "", 20,
                 {"one failed", "two interrupted"}, 0},
        TailCase{"an end whose began line was lost stands alone", {Ended(kB, "two", "dropped")}, "", 20,
                 {"two dropped"}, 0},
        TailCase{"transfers are ordered by their last line, whole records among them",
                 {Whole("old", "stopped"), Began(kA, "one"), Began(kB, "two"), Ended(kA, "one", "complete")}, "",
                 20, {"old stopped", "two interrupted", "one complete"}, 0},
        TailCase{"the last N are the newest",
                 {Whole("old", "stopped"), Began(kA, "one"), Began(kB, "two"), Ended(kA, "one", "complete")}, "", 2,
                 {"two interrupted", "one complete"}, 0},
        TailCase{"a line that is not a record, or too long to be one, is counted",
                 {Whole("old", "complete"), std::string(3000, 'x'), "not json", "",
                  Ended(kA, "one", "interrupted"), Whole("new", "failed")},
                 "", 20, {"old complete", "new failed"}, 3},
        TailCase{"a line still being written is left alone", {Whole("old", "complete")}, Whole("new", "complete"),
                 20, {"old complete"}, 0}),
    [](const testing::TestParamInfo<TailCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace tarnwick
