/*
 * Runs `tarnwick-cli info` on image files built with ImageBytes in a temporary directory. It
 * checks exit codes, the verdict, decoded header fields and the two SHA-256 digests, in both text
 * and --json output. The fixture's Write and WriteImage put bytes on disk, and Info and InfoJson
 * run the command on them. The expected as-sent digest is computed with Sha256 from the same
 * bytes: bytes 0 to 19, then 1024 to the end. Other cases use files that cannot be opened, are too
 * short, too large or cut short, and output that cannot be written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/profile_rules.h"
#include "text/text_lookup.h"
#include "support/sha256.h"
#include "tests/cli/cli_run.h"
#include "tests/image/image_bytes.h"
#include "tests/support/bin_dir.h"
#include "tests/support/temp_dir.h"

namespace tarnwick {
namespace {

using os::ReadProfileString;

using test::CliResult;
using test::JsonField;
using test::RunCli;
using testing::ImageBytes;
using ::testing::HasSubstr;

// Exit codes the command must return, named by meaning.
constexpr int kOk = 0;
constexpr int kUsage = 64;
constexpr int kNotAnImage = 65;
constexpr int kCannotRead = 66;

class InfoCommandTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir.File(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The header is 1028 bytes, four of which are already payload, so payloadBeyondFour extra
    // bytes give a payload of 4 + payloadBeyondFour. Each extra byte is i * 13 + 7 cut to a char,
    // so the bytes vary.
    std::string WriteImage(const std::string& name, const ImageBytes& header, std::size_t payloadBeyondFour = 0) {
        std::string bytes = header.AsString();
        for (std::size_t i = 0; i < payloadBeyondFour; ++i) {
            bytes += static_cast<char>(i * 13 + 7);
        }
        return Write(name, bytes);
    }
    CliResult Info(const std::string& path) { return RunCli({"info", path}); }
    CliResult InfoJson(const std::string& path) { return RunCli({"info", path, "--json"}); }

    test::TempDir dir;
};

TEST_F(InfoCommandTest, ASendableImageShowsItsHeaderAndTheHashOfWhatIsSent) {
    // Flash type 3 with start address bytes 10 00 01 00, read little-endian as 0x00010010, and a
    // header file size of 70000 that the 6028-byte file does not reach.
    const ImageBytes header = ImageBytes()
                                  .Port(1)
                                  .Flash(3)
                                  .StartAddressBytes(0x10, 0x00, 0x01, 0x00)
                                  .Set32(7, 70000)
                                  .Set32(11, 33)
                                  .Set(15, 0xAB)
                                  .Set(500, 0xCD);
    const std::string path = WriteImage("nand.rad", header, 5000);
    const CliResult result = Info(path);
    EXPECT_EQ(result.exitCode, kOk) << result.err;

    // The same bytes WriteImage wrote, rebuilt here so the expected digest does not come from the
    // command.
    std::string file = header.AsString();
    for (std::size_t i = 0; i < 5000; ++i) {
        file += static_cast<char>(i * 13 + 7);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    Sha256 sent;
    // Bytes 0-19 and then 1024 to the end, as the output names them; bytes 20 to 1023 are not
    // hashed.
    sent.Update({bytes, 20});
    sent.Update({bytes + 1024, file.size() - 1024});
    const std::string sentHash = sent.FinishHex();

    EXPECT_NE(result.out.find("nand"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("0x00010010"), std::string::npos) << result.out;
    // For flash type 3 the byte address is the start address times 512: 0x00010010 × 0x200 =
    // 0x02002000. The flash-2 case below keeps it unchanged.
    EXPECT_NE(result.out.find("byte address 0x02002000"), std::string::npos) << result.out;
    // 1028 header bytes plus 5000 extra gives 6028.
    EXPECT_NE(result.out.find("70000 bytes (the file has 6028)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("5004 bytes"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("bytes 0-19 then 1024-end (as sent): " + sentHash), std::string::npos)
        << result.out;
    // The whole file's digest, as sha256sum and --sha256 give it, comes first.
    Sha256 whole;
    whole.Update({bytes, file.size()});
    // The whole-file digest must appear before the as-sent one.
    const std::size_t wholeAt = result.out.find("whole file (as sha256sum prints it): " + whole.FinishHex());
    EXPECT_LT(wholeAt, result.out.find("(as sent)")) << result.out;
    EXPECT_NE(result.out.find("sendable"), std::string::npos);
}

TEST_F(InfoCommandTest, ExactlyTheHeaderReadSizeIsSendableWithAFourBytePayload) {
    // Set(1025, 4) writes inside the four payload bytes. With no extra payload the file is exactly
    // 1028 bytes.
    const ImageBytes header = ImageBytes().Port(0x80).Flash(0).Date(1, 2, 3).Set(1025, 4);
    const CliResult result = InfoJson(WriteImage("min.rad", header));
    EXPECT_EQ(result.exitCode, kOk) << result.err;
    EXPECT_EQ(JsonField(result.out, "verdict"), "\"sendable\"");
    EXPECT_EQ(JsonField(result.out, "payload_size"), "4");

    // The 20 header bytes as built, then the four bytes at 1024 to 1027 that Date and Set wrote.
    const std::uint8_t sentBytes[] = {'$', 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4, 2, 3};
    Sha256 expected;
    expected.Update(sentBytes);
    EXPECT_EQ(JsonField(result.out, "sha256_sent"), "\"" + expected.FinishHex() + "\"");
}

TEST_F(InfoCommandTest, ShortFilesAreRefusedWhateverTheirFirstByte) {
    const std::string valid = ImageBytes().Port(1).Flash(1).AsString();
    // Lengths 0, 1024 and 1027 are all below the 1028 header bytes, and each is a prefix of a
    // valid image, so only the length decides.
    for (const std::size_t length : {std::size_t{0}, std::size_t{1024}, std::size_t{1027}}) {
        const CliResult result = InfoJson(Write("short.rad", valid.substr(0, length)));
        EXPECT_EQ(result.exitCode, kNotAnImage) << length;
        EXPECT_EQ(JsonField(result.out, "verdict"), "\"too-short\"") << length;
        EXPECT_EQ(JsonField(result.out, "refusal_key"), "\"1023\"");
        EXPECT_EQ(JsonField(result.out, "file_size"), std::to_string(length));
        // No header is decoded from a short file.
        EXPECT_EQ(JsonField(result.out, "header"), "null");
    }
    const CliResult plain = Info(Write("empty.rad", ""));
    EXPECT_EQ(plain.exitCode, kNotAnImage);
    EXPECT_NE(plain.err.find("too short"), std::string::npos) << plain.err;
}

TEST_F(InfoCommandTest, NoSignatureAndUartAreNotSendable) {
    // Without the expected signature the file is refused, even though the port is one that can be
    // sent.
    const CliResult hash = InfoJson(WriteImage("hash.rad", ImageBytes().Signature('#').Port(1)));
    EXPECT_EQ(hash.exitCode, kNotAnImage);
    EXPECT_EQ(JsonField(hash.out, "verdict"), "\"no-signature\"");
    EXPECT_EQ(JsonField(hash.out, "refusal_key"), "\"1022\"");

    // Port 0 is refused as a UART image. sha256_sent is null because nothing would be sent.
    const CliResult uart = InfoJson(WriteImage("uart.rad", ImageBytes().Port(0).Flash(1)));
    EXPECT_EQ(uart.exitCode, kNotAnImage);
    EXPECT_EQ(JsonField(uart.out, "verdict"), "\"uart-image\"");
    EXPECT_EQ(JsonField(uart.out, "status_key"), "\"1027\"");
    EXPECT_EQ(JsonField(uart.out, "sha256_sent"), "null");

    // In text mode, stdout names UART and stderr names USB.
    const CliResult text = Info(WriteImage("uart2.rad", ImageBytes().Port(0).Flash(1)));
    EXPECT_NE(text.out.find("UART"), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("USB"), std::string::npos) << text.err;
}

TEST_F(InfoCommandTest, JsonHoldsTheDecodedFields) {
    // Port 0xFF counts as USB and flash type 2 as serial.
    const ImageBytes header = ImageBytes()
                                  .Port(0xFF)
                                  .Flash(2)
                                  .StartAddressBytes(0x00, 0x00, 0x01, 0x00)
                                  .Set32(7, 0xFFFFFFFF)
                                  .Set32(11, 12)
                                  .Date(5, 7, 11);
    const CliResult result = InfoJson(WriteImage("dated.rad", header, 100));
    ASSERT_EQ(result.exitCode, kOk) << result.err;
    const std::string fields = JsonField(result.out, "header");
    EXPECT_EQ(JsonField(fields, "port"), "255");
    EXPECT_EQ(JsonField(fields, "port_kind"), "\"usb\"");
    EXPECT_EQ(JsonField(fields, "flash_type"), "2");
    EXPECT_EQ(JsonField(fields, "flash_type_name"), "\"serial\"");
    EXPECT_EQ(JsonField(fields, "start_address"), "65536");
    EXPECT_EQ(JsonField(fields, "start_byte_address"), "65536");
    // A header file size of 0xFFFFFFFF is shown as -1, so the field is read as a signed 32-bit
    // value.
    EXPECT_EQ(JsonField(fields, "file_size"), "-1");
    EXPECT_EQ(JsonField(fields, "packet_count"), "12");
    EXPECT_EQ(JsonField(fields, "dated"), "true");
    // 1028 header bytes plus 100 extra.
    EXPECT_EQ(JsonField(result.out, "file_size"), "1128");
    // Date(5, 7, 11) is shown as "5/7/2011".
    EXPECT_EQ(JsonField(result.out, "date"), "\"5/7/2011\"");
    EXPECT_EQ(JsonField(result.out, "status_key"), "\"1029\"");

    // The image line is the text the window would show, from the lang.ini
    // beside the program.
    std::ifstream ini(test::BinPath("lang.ini"), std::ios::binary);
    const std::string iniText((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    // status_text is the message 1029 text from the lang.ini beside the program, then a space and
    // the date. The text must not be empty, or the comparison would prove little.
    const std::string dated = ReadProfileString(iniText, "message", "1029");
    ASSERT_FALSE(dated.empty());
    EXPECT_EQ(JsonField(result.out, "status_text"), "\"" + dated + " 5/7/2011\"");
}

TEST_F(InfoCommandTest, WhatCannotBeOpenedIsCannotRead) {
    // A directory and a missing file both give cannot-open, with no size.
    for (const std::string& path : {dir.path(), dir.File("missing.rad")}) {
        const CliResult result = InfoJson(path);
        EXPECT_EQ(result.exitCode, kCannotRead) << path;
        EXPECT_EQ(JsonField(result.out, "verdict"), "\"cannot-open\"");
        EXPECT_EQ(JsonField(result.out, "refusal_key"), "\"1020\"");
        EXPECT_EQ(JsonField(result.out, "file_size"), "null");
    }
    const CliResult text = Info(dir.File("missing.rad"));
    EXPECT_EQ(text.exitCode, kCannotRead);
    EXPECT_NE(text.err.find("cannot be opened"), std::string::npos) << text.err;
}

TEST_F(InfoCommandTest, AFifoIsRefusedInsteadOfWaitedOn) {
    const std::string fifo = dir.File("pipe.rad");
    // Opening a FIFO for reading blocks until a writer comes, so the command must refuse it or the
    // test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Info(fifo).exitCode, kCannotRead);
}

TEST_F(InfoCommandTest, AFileWithoutReadPermissionCannotBeRead) {
    const std::string path = WriteImage("secret.rad", ImageBytes().Port(1).Flash(1));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    std::vector<std::string> wrapper;
    // Root would read the file despite mode 0, and the refusal would not be tested.
    if (geteuid() == 0) {
        // Root reads any file; take away the capabilities that let it.
        if (access("/usr/bin/setpriv", X_OK) != 0) {
            GTEST_SKIP() << "running as root without setpriv: permissions cannot be tested";
        }
        // setpriv drops both capabilities from the bounding set, so the child runs without them.
        wrapper = {"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search"};
    }
    const CliResult result = RunCli({"info", path}, "/", {}, wrapper);
    EXPECT_EQ(result.exitCode, kCannotRead) << result.out << result.err;
}

TEST_F(InfoCommandTest, FourGibibytesOrMoreIsTooLarge) {
    const std::string path = WriteImage("huge.rad", ImageBytes().Port(1).Flash(1));
    {
        const int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // ftruncate to 1 << 32 makes a sparse file of exactly 4 GiB, the smallest size that must
        // be refused.
        const bool grown = ftruncate(fd, off_t{1} << 32) == 0;
        close(fd);
        if (!grown) {
            GTEST_SKIP() << "this file system cannot hold a sparse 4 GiB file";
        }
    }
    const CliResult result = InfoJson(path);
    EXPECT_EQ(result.exitCode, kNotAnImage);
    EXPECT_EQ(JsonField(result.out, "verdict"), "\"too-large\"");
    // 4294967296 is 1 << 32, one past what 32 bits hold.
    EXPECT_EQ(JsonField(result.out, "file_size"), "4294967296");
    EXPECT_EQ(JsonField(result.out, "refusal_key"), "\"1022\"");
}

// A download cut short still decodes and could be sent as the window sends
// it, but the header's file size gives it away: both sizes are named.
TEST_F(InfoCommandTest, AFileShorterThanItsHeaderAnnouncesIsWarnedOf) {
    // 1028 header bytes plus 96 gives a 1124-byte file, while the header announces 70000. The
    // command still exits 0 but warns.
    const std::string cut = WriteImage("cut.rad", ImageBytes().Port(1).Flash(3).Set32(7, 70000), 96);
    const CliResult text = Info(cut);
    EXPECT_EQ(text.exitCode, kOk);
    EXPECT_THAT(text.err, HasSubstr("announces 70000 bytes, but the file has 1124"));
    EXPECT_EQ(JsonField(InfoJson(cut).out, "cut_short"), "true");
    // A header size equal to the file's 1124 bytes is not cut short.
    const std::string whole = WriteImage("whole.rad", ImageBytes().Port(1).Flash(3).Set32(7, 1124), 96);
    EXPECT_EQ(JsonField(InfoJson(whole).out, "cut_short"), "false");
}

TEST_F(InfoCommandTest, UsageErrorsAndLostOutputNeverExitZero) {
    EXPECT_EQ(RunCli({"info"}).exitCode, kUsage);
    EXPECT_EQ(RunCli({"info", "a.rad", "--bogus"}).exitCode, kUsage);
    EXPECT_EQ(RunCli({}).exitCode, kUsage);
    EXPECT_EQ(RunCli({"info", "--help"}).exitCode, kOk);
    // A negative count for station is also a usage error.
    EXPECT_EQ(RunCli({"station", "a.rad", "--count", "-1"}).exitCode, kUsage);
    // Output a full disk swallowed is no success.
    const std::string image = WriteImage("ok.rad", ImageBytes().Port(1).Flash(3));
    // sh execs the CLI with its own arguments ($0 and $@) and stdout on /dev/full, where every
    // write fails as on a full disk.
    const std::vector<std::string> toFullDisk = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
    const CliResult lost = RunCli({"info", image, "--json"}, "/", {}, toFullDisk);
    // The exit must be 74, not 0, and stderr must say that standard output was lost.
    EXPECT_EQ(lost.exitCode, 74) << lost.err;
    EXPECT_THAT(lost.err, HasSubstr("standard output could not be written"));
}

}  // namespace
}  // namespace tarnwick
