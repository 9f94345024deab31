// `tarnwick-cli history` on a history with a line that is not strict JSON,
// or whose numbers are out of range, between good records: the line is
// skipped and counted, never shown, and what --json prints is what a strict
// reader takes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace tarnwick {
namespace {

using test::CliResult;
using testing::HasSubstr;

// One good record as a single line without its newline. Only the image path varies, and the tests
// compare output lines to it byte for byte, so --json must pass a good record through exactly as
// it was written.
std::string Record(const std::string& image) {
    return "{\"v\": 1, \"time\": \"2026-12-13T12:00:00.123Z\", \"tool\": \"tarnwick\", \"version\": \"1.0.0.1\", "
           "\"front_end\": \"flash\", \"unit\": null, \"image\": \"/fw/" +
           image +
           "\", \"image_size\": 2048, \"image_sha256\": \"\", \"image_kind\": \"nand\", \"image_date\": null, "
           "\"library\": \"\", \"library_sha256\": \"\", \"usb\": \"1234:5678\", \"port\": \"1-4.2\", \"serial\": "
           "\"SN26-0004711\", \"outcome\": \"complete\", "
           "\"failure\": null, \"sent\": 1024, \"payload\": 1024, \"seconds\": 0.5, \"bytes_per_second\": 2048}";
}

// A record of "bad.rad" whose `field` is written as `raw`.
std::string BadRecord(const std::string& field, const std::string& raw) {
    // Finds `"field": ` and steps past its field.size() + 4 quote, colon and space characters to
    // reach the value. It then replaces the value up to the next ',' or '}'. For "sent", the value
    // starts 8 characters after the opening quote. The field must occur in Record, and the value
    // replaced must hold neither ',' nor '}'.
    std::string record = Record("bad.rad");
    const std::size_t start = record.find("\"" + field + "\": ") + field.size() + 4;
    const std::size_t end = record.find_first_of(",}", start);
    return record.replace(start, end - start, raw);
}

// std::getline drops each '\n', and a text ending in '\n' yields no empty last element, so two
// printed records give exactly two entries.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

class HistoryNotARecord : public testing::TestWithParam<std::string> {};

TEST_P(HistoryNotARecord, IsSkippedCountedAndNeverShown) {
    const test::TempDir dir;
    const std::string history = dir.File("history.jsonl");
    // Binary mode keeps the bytes as given. The bad line sits between two good ones, so the test
    // also shows that reading goes on past it.
    std::ofstream(history, std::ios::binary) << Record("first.rad") << "\n" << GetParam() << "\n"
                                             << Record("second.rad") << "\n";
    // RunCli runs the CLI under env, so only the child sees TARNWICK_HISTORY pointing at the file
    // just written.
    const std::vector<std::string> withHistory = {"env", "TARNWICK_HISTORY=" + history};
    // The count is exactly 1, so the warning must neither count the good lines nor count the bad
    // one twice.
    const std::string warning = "1 line of " + history + " is not a record and skipped";

    const CliResult json = test::RunCli({"history", "--json"}, "/", {}, withHistory);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(Lines(json.out), (std::vector{Record("first.rad"), Record("second.rad")}));
    for (const std::string& line : Lines(json.out)) {
        // nlohmann::json::accept parses strictly without throwing and gives false on any line a
        // strict reader would refuse.
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
    EXPECT_THAT(json.err, HasSubstr(warning));

    const CliResult table = test::RunCli({"history"}, "/", {}, withHistory);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    const std::vector<std::string> rows = Lines(table.out);
    // One heading row and one row per good record; a bad line shown as a row would make four.
    ASSERT_EQ(rows.size(), 3u) << table.out;
    EXPECT_THAT(rows[1], HasSubstr("first.rad"));
    EXPECT_THAT(rows[1], HasSubstr("SN26-0004711"));
    EXPECT_THAT(rows[2], HasSubstr("second.rad"));
    EXPECT_THAT(table.err, HasSubstr(warning));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HistoryNotARecord,
    testing::Values(BadRecord("sent", "nan"), BadRecord("seconds", "inf"), BadRecord("sent", "0x10"),
                    BadRecord("payload", "+5"), BadRecord("seconds", ".5"), BadRecord("image", "\"/fw/a\x01.rad\""),
                    BadRecord("image", "\"/fw/\\u12.rad\""), BadRecord("image", "\"/fw/\\u00zz.rad\""),
                    BadRecord("image", "\"/fw/caf\xE9.rad\""), BadRecord("sent", "18446744073709551615"),
                    BadRecord("payload", "4294967296"), BadRecord("sent", "2048"),
                    BadRecord("seconds", "-153722867280912930"), BadRecord("seconds", "1e300"),
                    BadRecord("bytes_per_second", "-1"), BadRecord("unit", "1.5"), BadRecord("unit", "0"),
                    BadRecord("v", "1.0"), BadRecord("outcome", "\"exploded\""), BadRecord("v", "1, \"v\": 1"),
                    "\xEF\xBB\xBF" + Record("bad.rad")));

}  // namespace
}  // namespace tarnwick
