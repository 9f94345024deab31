// `tarnwick-cli history --last 3` on a history of 300 MB: the last three
// transfers, read from the end, in a time and memory that do not depend on
// the file's size.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

#include "tests/cli/cli_run.h"
#include "tests/support/process_usage.h"
#include "tests/support/temp_dir.h"

namespace tarnwick {
namespace {

// Unlike the history command test's records, each ends in '\n', so concatenated records stay whole
// lines.
std::string Record(const std::string& image) {
    return "{\"v\": 1, \"id\": \"0123456789abcdef\", \"phase\": \"ended\", \"time\": \"2026-12-13T12:00:00.123Z\", "
           "\"tool\": \"tarnwick\", \"version\": \"1.0.0.1\", \"front_end\": \"flash\", \"unit\": null, "
           "\"image\": \"/srv/firmware/" +
           image +
           "\", \"image_size\": 1049600, \"image_sha256\": "
           "\"79b7ad4fbd0ea4bd7d9bbb1e4cd43d1ed8bc2e41ba0b1a43c4a58d86a8f8b8e2\", \"image_kind\": \"nand\", "
           "\"image_date\": null, \"library\": \"/usr/lib/libVantrelUSB.so\", \"library_sha256\": \"\", "
           "\"outcome\": \"complete\", \"failure\": null, \"sent\": 1048576, \"payload\": 1048576, \"seconds\": "
           "0.874, \"bytes_per_second\": 1199744}\n";
}

TEST(HistoryTail, TheLastThreeOfThreeHundredMegabytesComeAtOnce) {
    // 300 MiB: 300 << 20 is 314572800 bytes.
    constexpr std::size_t kHistoryBytes = std::size_t{300} << 20;
    const test::TempDir dir;
    const std::string history = dir.File("history.jsonl");
    {
        // At least 4 MiB of whole records, so the file is written with about 75 large fwrite calls
        // instead of one per record. The write loop stops once 300 MiB is reached or passed, so
        // the file is a little over that size.
        std::string block;
        while (block.size() < (std::size_t{4} << 20)) {
            block += Record("old.rad");
        }
        // The file is closed at the end of this block, so the last three records are flushed
        // before the CLI reads it.
        const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(history.c_str(), "wb"), std::fclose);
        ASSERT_NE(file, nullptr);
        for (std::size_t written = 0; written < kHistoryBytes; written += block.size()) {
            ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file.get()), block.size());
        }
        for (const char* last : {"last-1.rad", "last-2.rad", "last-3.rad"}) {
            std::fputs(Record(last).c_str(), file.get());
        }
    }

    // The timing includes starting the child process, so the one-second bound covers the whole
    // command.
    const auto start = std::chrono::steady_clock::now();
    const test::CliResult result =
        test::RunCli({"history", "--last", "3"}, "/", {}, {"env", "TARNWICK_HISTORY=" + history});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> rows;
    // Only lines ended by '\n' become rows.
    for (std::size_t at = 0, end; (end = result.out.find('\n', at)) != std::string::npos; at = end + 1) {
        rows.push_back(result.out.substr(at, end - at));
    }
    ASSERT_EQ(rows.size(), 4u) << result.out;  // the heading and three transfers
    for (std::size_t i = 1; i <= 3; ++i) {
        EXPECT_THAT(rows[i], testing::HasSubstr("last-" + std::to_string(i) + ".rad"));
    }
    EXPECT_LT(took, std::chrono::seconds(1));
    // The child that ran is the only one this test waited for.
    rusage children{};
    // RUSAGE_CHILDREN covers children that have been waited for. On Linux ru_maxrss is in KiB, so
    // 64 * 1024 is 64 MiB, far under the 300 MiB that reading the whole file into memory would
    // take.
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    // Where the resident size is not meaningful, only the output and the time are checked.
    if (test::ResidentSizeIsMeaningful()) {
        EXPECT_LT(children.ru_maxrss, 64 * 1024) << "KiB at the peak";
    }
}

}  // namespace
}  // namespace tarnwick
