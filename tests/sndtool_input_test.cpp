// What sndtool takes in: info reads a file of any size record by record and says the same as of
// the bytes held whole; inputs read whole are refused past their limit; notation errors show what
// they read escaped and cut.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/temp_dir.h"
#include "tools/sndtool/cli.h"
#include "tools/sndtool/info.h"
#include "tools/sndtool/notation.h"
#include "tools/sndtool/output.h"
#include "tools/sndtool/snd.h"
#include "tools/sndtool/snd_stream.h"

namespace cgapiano::sndtool {
namespace {

using testing::TempDir;

std::string repeated(const std::string& record, std::size_t times, const std::string& tail = "") {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += record;
  return s + tail;
}

// The stream reads 64 KiB at a time: these files end or change just before, at and after that.
struct StreamCase {
  const char* name;
  std::string bytes;
};

const StreamCase STREAM_CASES[] = {
    {"Empty", ""},
    {"LoneFF", "\xff"},
    {"EndWordOnly", "\xff\xff"},
    {"EndWordThenBytes", std::string("\xff\xff"
                                     "abc")},
    {"OneNote", std::string("\xb8\x01\x04", 3)},
    {"NoDuration", std::string("\xb8\x01\x04\x10\x00", 5)},
    {"OddByte", std::string("\xb8\x01\x04\x10", 4)},
    {"ZeroAndNegative", std::string("\x00\x00\x00\xfb\xff\x02\x30\x75\x01", 9)},
    {"JustUnderABuffer", repeated(std::string("\xb8\x01\x00", 3), 21845)},  // 65535 bytes
    {"OddBytePastABuffer", repeated(std::string("\x06\x01\x00", 3), 21845, "\x07\x02")},
    {"EndWordAcrossBuffers",
     repeated(std::string("\x06\x01\x00", 3), 21845, std::string("\xff\xff", 2)) +
         std::string(200000, '\x05')},
    {"ThreeBuffers", repeated(std::string("\x00\x00\x01\xb8\x01\x00", 6), 32769)},
};

std::string whole_json(const std::string& bytes) {
  return info_json({summarize(read_snd(bytes), "T.SND")});
}

class StreamedInfo : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamedInfo, FileSaysWhatTheBytesHeldWholeSay) {
  TempDir dir;
  TempDir::write("T.SND", GetParam().bytes);
  Summary s;
  std::string error;
  ASSERT_TRUE(summarize_file("T.SND", s, error)) << error;
  EXPECT_EQ(info_json({s}), whole_json(GetParam().bytes));
}

TEST_P(StreamedInfo, PipeFedInDribsSaysWhatTheBytesHeldWholeSay) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string& bytes = GetParam().bytes;
  std::thread writer([&] {
    // Uneven pieces, so records break across reads.
    for (std::size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece % 7 + 1)
      if (write(fds[1], bytes.data() + at, std::min(piece, bytes.size() - at)) < 0) break;
    close(fds[1]);
  });
  SndStream stream(fds[0]);
  const Summary s = summarize_stream(stream, "T.SND");
  writer.join();
  close(fds[0]);
  EXPECT_EQ(stream.error(), 0);
  EXPECT_EQ(info_json({s}), whole_json(bytes));
}

INSTANTIATE_TEST_SUITE_P(Files, StreamedInfo, ::testing::ValuesIn(STREAM_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamedInfo, FindingNamesItsFirstThousandRecordsAndCountsThemAll) {
  const std::string bytes(3 * (FINDING_RECORDS_KEPT + 1), '\0');
  const Summary s = summarize(read_snd(bytes), "Z.SND");
  ASSERT_FALSE(s.findings.empty());
  const Finding& f = s.findings.front();
  EXPECT_EQ(f.kind, "zero-frequency");
  EXPECT_EQ(f.count, FINDING_RECORDS_KEPT + 1);
  ASSERT_EQ(f.records.size(), FINDING_RECORDS_KEPT);
  EXPECT_EQ(f.records.back(), FINDING_RECORDS_KEPT);
  EXPECT_NE(f.message.find("and 995 more"), std::string::npos) << f.message;
  EXPECT_NE(info_json({s}).find("\"count\": 1001"), std::string::npos);
}

class SndInput : public ::testing::Test {
 protected:
  int run(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    return run_sndtool(args, out, err);
  }
  TempDir dir;
  std::ostringstream out, err;
};

TEST_F(SndInput, InfoOfADeviceIsRefusedWithOneLine) {
  EXPECT_EQ(run({"info", "/dev/zero"}), STATUS_FAILED);
  EXPECT_EQ(err.str(), "sndtool: /dev/zero: is a device, not a tune file\n");
  EXPECT_TRUE(out.str().empty());
}

TEST_F(SndInput, InputsReadWholeAreRefusedPastTheirLimit) {
  TempDir::write("huge.snd", "");
  std::filesystem::resize_file("huge.snd", MAX_WHOLE_INPUT + 1);
  TempDir::write("huge.txt", "C4/4\n");
  std::filesystem::resize_file("huge.txt", MAX_WHOLE_INPUT + 1);
  const std::vector<std::vector<std::string>> cases = {
      {"make", "huge.txt", "-o", "X.SND"},
      {"make", "/dev/zero", "-o", "X.SND"},
      {"dump", "huge.snd"},
      {"dump", "huge.snd", "-o", "x.txt"},
      {"render", "huge.snd", "-o", "x.wav"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    EXPECT_EQ(run(args), STATUS_FAILED);
    EXPECT_EQ(err.str(), "sndtool: " + args[1] + ": larger than 64 MiB, more than sndtool reads\n");
    EXPECT_TRUE(out.str().empty());
  }
  EXPECT_FALSE(std::filesystem::exists("X.SND"));
  EXPECT_FALSE(std::filesystem::exists("x.txt"));
  EXPECT_FALSE(std::filesystem::exists("x.wav"));
}

TEST_F(SndInput, InfoOfAFileOverTheWholeReadLimitStillWorks) {
  // One note, the end word, then more bytes than a whole read takes, all of which are counted.
  TempDir::write("big.snd", std::string("\xb8\x01\x04\xff\xff", 5));
  std::filesystem::resize_file("big.snd", MAX_WHOLE_INPUT + 5);
  ASSERT_EQ(run({"info", "big.snd"}), STATUS_OK) << err.str();
  EXPECT_NE(out.str().find("67108869 bytes, 1 record"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("67108864 bytes after it are not read"), std::string::npos) << out.str();
}

struct NotationEcho {
  const char* name;
  std::string text;
  std::string error;
};

class NotationMessage : public ::testing::TestWithParam<NotationEcho> {};

TEST_P(NotationMessage, ShowsWhatItReadEscapedAndCut) {
  EXPECT_EQ(parse_notation(GetParam().text, "t.txt").error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, NotationMessage,
    ::testing::Values(
        NotationEcho{"TitleSequence", "C4/4 \x1b]0;pwned\x07/3",
                     "t.txt:1:6: unknown note \"\\x1b]0;pwned\\x07\""},
        NotationEcho{"ClearScreen", "\x1b[2J", "t.txt:1:1: missing duration in \"\\x1b[2J\""},
        NotationEcho{"EightBitControl",
                     "\x9b"
                     "31m/4",
                     "t.txt:1:1: unknown note \"\\x9b31m\""},
        NotationEcho{"HugeToken", "C4/4\n" + std::string(30000000, 'Z'),
                     "t.txt:2:1: missing duration in \"" + std::string(40, 'Z') + "…\""},
        NotationEcho{"HugeDuration", "C4/" + std::string(100, '9'),
                     "t.txt:1:4: duration out of 0..255: \"" + std::string(40, '9') + "…\""},
        NotationEcho{"FarLineAndColumn",
                     std::string(300000, '\n') + std::string(70000, ' ') + "H4/1",
                     "t.txt:300001:70001: unknown note \"H4\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cgapiano::sndtool
