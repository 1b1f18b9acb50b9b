// The logger through its exports: levels, pattern, callback, log file.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <source_location>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Logger.h"
#include "support/LogCapture.h"
#include "support/SitedLine.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Writes one line at every level, each naming its level.
void WriteEveryLevel() {
  // Levels run from trace at 0 to error at 4, and each message carries its own level's number, so
  // the list of levels a capture receives shows exactly which calls passed the filter.
  LogTrace("line {}", 0);
  LogDebug("line {}", 1);
  LogInfo("line {}", 2);
  LogWarn("line {}", 3);
  LogError("line {}", 4);
}

// Reduces the captured lines to their levels in arrival order, the form that LevelCase::written
// and the start-up cases compare against.
std::vector<int> LevelsSeen(const LogCapture& capture) {
  std::vector<int> levels;
  for (const LogLine& line : capture.Lines()) levels.push_back(line.level);
  return levels;
}

// Binary mode keeps the \r\n line ends byte for byte, and the file tests search for them.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// One filter row. The level is a plain int so that values outside the enum can be tried, and
// written lists the levels that WriteEveryLevel should get through to the capture.
struct LevelCase {
  int level;
  std::vector<int> written;
};

// The logger is process-wide: each case starts at the default level, whatever the cases before it set.
class AtInfoLevel : public testing::Test {
 protected:
  // Info is level 2. The Logger, LogCallback and LogFile aliases below share this reset, so each
  // of their cases begins at 2.
  void SetUp() override { ZkSetLogLevel(ZK_LOG_LEVEL_INFO); }
};
using Logger = AtInfoLevel;
using LogCallback = AtInfoLevel;
using LogFile = AtInfoLevel;

// Not derived from AtInfoLevel, because every case sets its own level before writing anything.
class LogLevelFilter : public testing::TestWithParam<LevelCase> {};

TEST_P(LogLevelFilter, WritesLinesAtOrAboveTheLevel) {
  LogCapture capture;
  // The cast lets any int reach ZkSetLogLevel, and the rows for 9 and -1 rely on that.
  ZkSetLogLevel(static_cast<ZK_LOG_LEVEL>(GetParam().level));
  WriteEveryLevel();
  EXPECT_EQ(LevelsSeen(capture), GetParam().written);
  // GetLogLevel returns the stored value, not the one in effect: for 9 it returns 9 while lines
  // are filtered as if at info.
  EXPECT_EQ(GetLogLevel(), GetParam().level);
}

// Levels 5 and 6 let nothing through, since no call in WriteEveryLevel is above error. Names
// follow the row index, so Level7 is the row for 9 and Level8 the row for -1.
INSTANTIATE_TEST_SUITE_P(Levels, LogLevelFilter,
                         testing::Values(LevelCase{0, {0, 1, 2, 3, 4}}, LevelCase{1, {1, 2, 3, 4}},
                                         LevelCase{2, {2, 3, 4}}, LevelCase{3, {3, 4}}, LevelCase{4, {4}},
                                         LevelCase{5, {}}, LevelCase{6, {}},
                                         // Outside 0-6 the logger writes at info, the stored value stays.
                                         LevelCase{9, {2, 3, 4}}, LevelCase{-1, {2, 3, 4}}),
                         [](const testing::TestParamInfo<LevelCase>& info) {
                           // The index is used because a level such as -1 would put a minus sign
                           // in the test name, and gtest allows only letters, digits and
                           // underscores there.
                           return "Level" + std::to_string(info.index);
                         });

// What a process's logger is before anything sets it; these cases run in processes of their own.
TEST(LoggerAtStart, DefaultLevelIsInfo) {
  LogCapture capture;
  // Nothing in this process has set the level yet, so 2 is the value the logger starts with.
  EXPECT_EQ(GetLogLevel(), 2);
  WriteEveryLevel();
  EXPECT_EQ(LevelsSeen(capture), (std::vector<int>{2, 3, 4}));
}

TEST(LoggerAtStart, LevelSetBeforeTheFirstLineAppliesWhenTheLoggerIsBuilt) {
  // The level is set before any capture or line exists. The expected levels 3 and 4 only hold if
  // this stored warn level is applied when the first line brings the logger into use.
  ZkSetLogLevel(ZK_LOG_LEVEL_WARN);
  LogCapture capture;
  WriteEveryLevel();
  EXPECT_EQ(LevelsSeen(capture), (std::vector<int>{3, 4}));
}

TEST_F(Logger, LevelChangeActsOnTheExistingLogger) {
  LogCapture capture;
  // At info this debug line is dropped. Once the level is lowered, the same logger lets the next
  // one through, so exactly one line arrives and it is "shown".
  LogDebug("hidden");
  ZkSetLogLevel(ZK_LOG_LEVEL_DEBUG);
  LogDebug("shown");
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_TRUE(capture.Has("shown"));
}

TEST_F(Logger, LineFollowsThePatternAndCarriesLevelAndUser) {
  LogCapture capture;
  // The tag and number are spelled into the message here, because the plain call adds only the
  // timestamp and level fields.
  LogError("[{}][{}] camera {} failed", "ZkCamera::Open", 42, "A");
  const std::vector<LogLine> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, ZK_LOG_LEVEL_ERROR);
  // The user pointer the callback receives must be the capture's own address, passed back
  // unchanged.
  EXPECT_EQ(lines[0].user, &capture);
  // The timestamp has millisecond precision and is followed by the lowercase level name.
  // regex_match needs the whole text to fit, so nothing may trail the message.
  const std::regex pattern(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[error\] \[ZkCamera::Open\]\[42\] camera A failed)");
  EXPECT_TRUE(std::regex_match(lines[0].text, pattern)) << lines[0].text;
}

// One call of a log call that writes a site's prefix: the call, returning its source line; the level; the message
// after the level field, the line shown as "#".
struct SitedCase {
  const char* name;
  // Runs the one log call and returns the source line the prefix should carry, taken with
  // source_location on the line just above the call.
  std::function<std::uint_least32_t()> write;
  ZK_LOG_LEVEL level;
  // The expected text after the level field, with the line number replaced by # as SiteShape
  // reports it.
  std::string shape;
};

// Takes its site from its caller, as the SDK's checks do.
void FailAt(LogSite site, int code) { LogErrorAt(site, "failed with {}", code); }

// AtInfoLevel supplies the info reset before each case, and WithParamInterface supplies the
// SitedCase row.
class SitedLogCall : public AtInfoLevel, public testing::WithParamInterface<SitedCase> {};

TEST_P(SitedLogCall, WritesTheTagAndTheLineOfTheCall) {
  // Trace lets every form through, including the debug and trace rows. The level goes back to info
  // right after the single call.
  ZkSetLogLevel(ZK_LOG_LEVEL_TRACE);
  LogCapture capture;
  const std::uint_least32_t line = GetParam().write();
  ZkSetLogLevel(ZK_LOG_LEVEL_INFO);
  const std::vector<LogLine> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, GetParam().level);
  // SiteShape splits the line number out of the prefix, so the text's shape and the number are
  // checked separately.
  const SitedMessage message = SiteShape(lines[0].text);
  EXPECT_EQ(message.shape, GetParam().shape) << lines[0].text;
  EXPECT_EQ(message.line, line) << lines[0].text;
}

// Outside the test macros, whose arguments all take the line of the macro.
const std::vector<SitedCase> kSitedCases = {
    SitedCase{"Error",
              [] {
                // The call must start on the next source line for this +1 to be its line.
                const std::uint_least32_t call = std::source_location::current().line() + 1;
                LogErrorAt("ZkCamera::Open", "camera {} failed", "A");
                return call;
              },
              ZK_LOG_LEVEL_ERROR, "[ZkCamera::Open][#] camera A failed"},
    SitedCase{"WarnWithATextTag",
              [] {
                // The tag is built at run time as a std::string rather than a literal, so the tag
                // parameter takes text values as well.
                const std::string tag = std::string("ZkUCBCamera::") + "SetGain";
                const std::uint_least32_t call = std::source_location::current().line() + 1;
                LogWarnAt(tag, "{} of {}", 1, 2);
                return call;
              },
              ZK_LOG_LEVEL_WARN, "[ZkUCBCamera::SetGain][#] 1 of 2"},
    SitedCase{"InfoOverSeveralSourceLinesGivesItsFirst",
              [] {
                // The call spans two source lines, and the prefix must carry the first of them,
                // the one right after this.
                const std::uint_least32_t call = std::source_location::current().line() + 1;
                LogInfoAt("SourceReaderCB::GetImageSample",
                          "GetImageSample FAILED, the frame of {} bytes exceeds the buffer of {} bytes", 4096, 1024);
                return call;
              },
              ZK_LOG_LEVEL_INFO,
              "[SourceReaderCB::GetImageSample][#] GetImageSample FAILED, the frame of 4096 bytes exceeds the "
              "buffer of 1024 bytes"},
    SitedCase{"Debug",
              [] {
                const std::uint_least32_t call = std::source_location::current().line() + 1;
                LogDebugAt("ZkUCACamera::SetExposureMode", "Max FPS: {}", 30);
                return call;
              },
              ZK_LOG_LEVEL_DEBUG, "[ZkUCACamera::SetExposureMode][#] Max FPS: 30"},
    SitedCase{"Trace",
              [] {
                const std::uint_least32_t call = std::source_location::current().line() + 1;
                LogTraceAt("ZkZelkorCamera::SetISPImageProcessingDefault", "SetISPImageProcessingDefault");
                return call;
              },
              ZK_LOG_LEVEL_TRACE, "[ZkZelkorCamera::SetISPImageProcessingDefault][#] SetISPImageProcessingDefault"},
    SitedCase{"SiteOfTheHelpersCaller",
              [] {
                // FailAt's LogSite parameter is built at this call, so the expected line is this
                // call of FailAt, not the log line inside FailAt.
                const std::uint_least32_t call = std::source_location::current().line() + 1;
                FailAt("ZkGenericCamera::OpenControl", 7);
                return call;
              },
              ZK_LOG_LEVEL_ERROR, "[ZkGenericCamera::OpenControl][#] failed with 7"},
    SitedCase{"GivenLine",
              [] {
                // An explicit LogSite supplies the line, so 321 is written wherever the call sits.
                LogErrorAt(LogSite("ZkUCACamera::SetBrightness", 321), "Brightness out of range");
                return std::uint_least32_t{321};
              },
              ZK_LOG_LEVEL_ERROR, "[ZkUCACamera::SetBrightness][#] Brightness out of range"},
    SitedCase{"TagAndBracesAreNotFormats",
              [] {
                const std::uint_least32_t call = std::source_location::current().line() + 1;
                // Braces in the tag are written as they are, while the message is still formatted,
                // so {{x}} becomes {x}.
                LogInfoAt("Odd{}Tag", "value {{x}}");
                return call;
              },
              ZK_LOG_LEVEL_INFO, "[Odd{}Tag][#] value {x}"},
    // The forms whose text spells its own prefix: no blank after it, and a blank between its fields.
    SitedCase{"SpelledWithoutABlank",
              [] {
                const std::uint_least32_t call = std::source_location::current().line() + 1;
                // The Spelled forms take a format that holds the two prefix fields itself, filled
                // with the tag and the line. The message follows the closing bracket with no blank
                // added.
                LogErrorSpelled("ZkUCBCamera::SetExposure", "[{}][{}]Failed to get exposure time range.");
                return call;
              },
              ZK_LOG_LEVEL_ERROR, "[ZkUCBCamera::SetExposure][#]Failed to get exposure time range."},
    SitedCase{"SpelledAsData",
              [] {
                // The format's own blank between the two fields stays in the output.
                const char* text = "[{}] [{}] profile checksum mismatch, [0x{:04X} <-> 0x{:04X}";
                const std::uint_least32_t call = std::source_location::current().line() + 1;
                // A format held in a variable has to go through fmt::runtime. {:04X} pads to four
                // upper-case hex digits, so 0x0A1F stays 0A1F and 0 becomes 0000.
                LogWarnSpelled("KORBOSPProfile::GetOSPProfilePrivate", fmt::runtime(text), 0x0A1F, 0);
                return call;
              },
              ZK_LOG_LEVEL_WARN,
              "[KORBOSPProfile::GetOSPProfilePrivate] [#] profile checksum mismatch, [0x0A1F <-> 0x0000"}};

INSTANTIATE_TEST_SUITE_P(Forms, SitedLogCall, testing::ValuesIn(kSitedCases),
                         [](const testing::TestParamInfo<SitedCase>& info) { return info.param.name; });

TEST_F(Logger, SitedLinesBelowTheLevelAreNotWritten) {
  LogCapture capture;
  // At info both lines are filtered before the capture sees them, the debug one with a format
  // argument and the trace one without.
  LogDebugAt("ZkCamera::Open", "hidden {}", 1);
  LogTraceAt("ZkCamera::Open", "hidden");
  EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(Logger, CallbackGetsNoTrailingLineEndsButKeepsInnerBreaks) {
  LogCapture capture;
  // Every trailing \r\n and \n is stripped before the callback, even two in a row, but the \n
  // between first and second stays.
  LogInfo("first\nsecond\r\n\r\n");
  ASSERT_EQ(capture.Lines().size(), 1u);
  // The "] " anchors the message right after the level field.
  EXPECT_TRUE(LogCapture::EndsWith(capture.Lines()[0].text, "] first\nsecond"));
}

TEST_F(Logger, BracesWithoutArgumentsAreFormatted) {
  LogCapture capture;
  // With no arguments the text still goes through formatting, so doubled braces collapse to single
  // ones.
  LogInfo("value {{x}}");
  EXPECT_TRUE(capture.Has("value {x}"));
}

TEST_F(Logger, GreetingWritesTwoInfoLines) {
  LogCapture capture;
  // Each call writes two info lines. After the level is raised to warn, a second call adds none
  // and the count stays at 2.
  HelloZelkorSDK();
  const std::vector<LogLine> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(LogCapture::EndsWith(lines[0].text, "[info] Hello ZelkorSDK!"));
  EXPECT_TRUE(LogCapture::EndsWith(lines[1].text, "[info] Version: 26.7.1"));
  ZkSetLogLevel(ZK_LOG_LEVEL_WARN);
  HelloZelkorSDK();
  EXPECT_EQ(capture.Lines().size(), 2u);
}

TEST_F(LogCallback, ClearedCallbackIsNotCalled) {
  {
    LogCapture capture;
    LogInfo("before");
    // Clearing while the capture still exists stops delivery of the next line, so only "before" is
    // counted.
    ZkClearLogCallback();
    LogInfo("after");
    EXPECT_EQ(capture.Lines().size(), 1u);
  }
  ZkClearLogCallback();  // nothing set: no change, lines still written
  LogInfo("still fine");
}

TEST_F(LogCallback, LinesOfACallbackThatLogsAreDropped) {
  // The counter is static so that the lambda can use it without capturing anything.
  static std::atomic<int> calls{0};
  ZkSetLogCallback(
      [](ZK_LOG_LEVEL, const char*, void*) {
        ++calls;
        // The nested line is dropped instead of re-entering the callback. That gives one call per
        // outer line, 2 in all.
        LogError("nested line");
      },
      nullptr);
  LogInfo("outer");
  LogInfo("outer again");
  ZkClearLogCallback();
  EXPECT_EQ(calls.load(), 2);
}

TEST_F(LogCallback, NoCallAfterClearHasReturned) {
  static std::atomic<bool> cleared{false};
  static std::atomic<int> lateCalls{0};
  ZkSetLogCallback(
      [](ZK_LOG_LEVEL, const char*, void*) {
        // The sleep widens the window in which a call already under way could still be running
        // when the clear happens.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        // cleared is set only after ZkClearLogCallback returns. Any count here therefore means the
        // callback was still running, or began, after that return.
        if (cleared) ++lateCalls;
      },
      nullptr);
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < 3; ++i) {
    writers.emplace_back([&] {
      while (!stop) LogWarn("busy");
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ZkClearLogCallback();
  cleared = true;
  // The writers keep logging for another 20 ms after the clear, so new lines are shown not to
  // reach the callback.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(lateCalls.load(), 0);
}

TEST_F(LogCallback, LinesFromManyThreadsArriveOneAfterAnother) {
  static std::atomic<int> inside{0};
  static std::atomic<int> overlaps{0};
  static std::atomic<int> calls{0};
  ZkSetLogCallback(
      [](ZK_LOG_LEVEL, const char*, void*) {
        // inside counts callbacks running at once. A value above 1 on entry means two threads were
        // in the callback together.
        if (++inside > 1) ++overlaps;
        ++calls;
        // The yield gives other writers a chance to enter while this call is still inside.
        std::this_thread::yield();
        --inside;
      },
      nullptr);
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([] {
      for (int n = 0; n < 200; ++n) LogInfo("thread line {}", n);
    });
  }
  for (std::thread& writer : writers) writer.join();
  ZkClearLogCallback();
  // Four threads of 200 lines each give 800 calls, so none may be lost.
  EXPECT_EQ(calls.load(), 800);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(LogFile, CreatesTheFolderAndAppendsToTheLog) {
  TempDir dir;
  const fs::path folder = dir.Path() / "a" / "b";
  // A log with an earlier line is already present, and after ZkSetLogFile the file must still
  // start with it.
  const std::string earlier = dir.Write("a/b/zrlog.log", "earlier line\r\n");
  // 0 is the success return, and the failure cases expect -1.
  ASSERT_EQ(ZkSetLogFile(folder.string()), 0);
  LogInfo("into the file");
  const std::string text = ReadFile(folder / "zrlog.log");
  EXPECT_EQ(text.rfind("earlier line\r\n", 0), 0u);
  // Lines in the file end with \r\n.
  EXPECT_NE(text.find("[info] into the file\r\n"), std::string::npos);
  // Only the log remains in the folder, with nothing left over from checking that the folder is
  // writable.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "probe file left behind";
}

TEST_F(LogFile, ProbeLeavesTheUsersFilesAlone) {
  TempDir dir;
  // A user's test.tmp sits in the folder, and its content must be unchanged after ZkSetLogFile.
  dir.Write("test.tmp", "user data");
  ASSERT_EQ(ZkSetLogFile(dir.Path().string()), 0);
  EXPECT_EQ(ReadFile(dir.Path() / "test.tmp"), "user data");
}

struct FileFailureCase {
  const char* name;
  // Builds the path to try, and may create files or folders under the temporary directory first.
  std::function<std::string(const TempDir& dir)> folder;
  std::string message;  // followed by the folder in the line
};

class LogFileFailure : public AtInfoLevel, public testing::WithParamInterface<FileFailureCase> {};

TEST_P(LogFileFailure, ReportsTheReasonAndKeepsTheEarlierFile) {
  TempDir dir;
  // A working log file is set first, so the failing call has an earlier file to keep.
  ASSERT_EQ(ZkSetLogFile(dir.Path().string()), 0);
  const std::string folder = GetParam().folder(dir);
  // The capture starts after the successful call, so only lines from the failing call are
  // searched.
  LogCapture capture;
  EXPECT_EQ(ZkSetLogFile(folder), -1);
  const std::string message = "[error] Failed to set log file: " + GetParam().message + folder;
  const std::vector<LogLine> lines = capture.Lines();
  // any_of is used because other lines may be captured around the error line.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const LogLine& line) {
    return line.text.find(message) != std::string::npos;
  })) << message;
  LogInfo("after the failure");
  // Lines written after the failure still reach the first folder's zrlog.log.
  EXPECT_NE(ReadFile(dir.Path() / "zrlog.log").find("after the failure"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LogFileFailure,
    testing::Values(FileFailureCase{"FileInPlaceOfFolder",
                                    [](const TempDir& dir) { return dir.Write("plain-file", "x"); },
                                    "Log folder is not writable: "},
                    FileFailureCase{"DeviceInPlaceOfFolder", [](const TempDir&) { return std::string("/dev/full"); },
                                    "Log folder is not writable: "},
                    FileFailureCase{"UnwritableFolder", [](const TempDir&) { return std::string("/proc"); },
                                    "Log folder is not writable: "},
                    FileFailureCase{"FolderCannotBeCreated",
                                    [](const TempDir&) { return std::string("/proc/zk-no-such/logs"); },
                                    "Failed to create log folder: "},
                    FileFailureCase{"FolderInPlaceOfTheLogFile",
                                    [](const TempDir& dir) {
                                      // A directory named zrlog.log blocks opening the log file
                                      // itself, even though the folder can be written.
                                      fs::create_directories(dir.Path() / "logs" / "zrlog.log");
                                      return dir / "logs";
                                    },
                                    "Failed opening file "}),
    [](const testing::TestParamInfo<FileFailureCase>& info) { return info.param.name; });

TEST_F(LogFile, RotatesWithinTheSizeBoundKeepingThreeFiles) {
  TempDir dir;
  // SetLogFile also takes a size bound, 4096 bytes here, and a count of rotated files, 3.
  SetLogFile(dir.Path().string(), 4096, 3);
  const std::string payload(200, 'x');
  // 200 lines of more than 200 bytes each come to over 40 KB, about ten times the bound, so
  // rotation runs many times.
  for (int i = 0; i < 200; ++i) LogInfo("{} {}", i, payload);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
    EXPECT_LE(fs::file_size(entry.path()), 4096u) << entry.path();
  }
  std::sort(names.begin(), names.end());
  // Only zrlog.log and three numbered files remain, and older ones are dropped.
  EXPECT_EQ(names, (std::vector<std::string>{"zrlog.1.log", "zrlog.2.log", "zrlog.3.log", "zrlog.log"}));
  // The newest line, numbered 199, is in the current file.
  EXPECT_NE(ReadFile(dir.Path() / "zrlog.log").find("199 "), std::string::npos);
}

}  // namespace
