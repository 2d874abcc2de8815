#include "content/Log.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace beatline;
using test::LogRecord;

namespace {

TEST(Log, LinesReachTheInnermostSinkWithLevelSubsystemAndText) {
    const test::LogCapture outer;
    logLine(LogLevel::Info, "app", "first");
    {
        const test::LogCapture inner;
        // Longer than any fixed buffer a formatter might start with.
        const std::string path(3000, 'p');
        logFormat(LogLevel::Error, "render", "FB Error! Status: 0x%x", 0x8cd6u);
        logFormat(LogLevel::Warning, "content", "File %s not found!", path.c_str());
        logLine(LogLevel::Warning, "render", "two\nlines\n");
        logFormat(LogLevel::Info, "tool", "%s", "");
        EXPECT_EQ(inner.records(),
                  (std::vector<LogRecord>{{LogLevel::Error, "render", "FB Error! Status: 0x8cd6"},
                                          {LogLevel::Warning, "content", "File " + path + " not found!"},
                                          {LogLevel::Warning, "render", "two\nlines\n"},
                                          {LogLevel::Info, "tool", ""}}));
    }
    logLine(LogLevel::Failure, "tool", "last");
    EXPECT_EQ(outer.records(),
              (std::vector<LogRecord>{{LogLevel::Info, "app", "first"}, {LogLevel::Failure, "tool", "last"}}))
        << "the inner capture restores the outer one";
}

// The audio and timer threads log too: every line arrives whole and none is lost.
TEST(Log, LinesFromManyThreadsArriveWhole) {
    const test::LogCapture log;
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                logFormat(LogLevel::Info, "audio", "thread %d line %d", t, i);
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<int> next(kThreads, 0);
    const std::vector<LogRecord> records = log.records();
    ASSERT_EQ(records.size(), size_t(kThreads * kLines));
    for (const LogRecord& record : records) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(record.text.c_str(), "thread %d line %d", &t, &i), 2) << record;
        ASSERT_TRUE(t >= 0 && t < kThreads) << record;
        EXPECT_EQ(i, next[t]++) << "each thread's lines stay in order";
    }
}

// Without a sink the text goes out as it is with one line end added, and nothing waits in
// a buffer: a run test reads the file while the player still runs.
TEST(Log, WrittenLinesAreTheTextAndOneLineEndAtOnce) {
    const test::TempDir dir;
    std::FILE* file = std::fopen((dir / "out.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    writeLogLine(file, "LINKER ERROR: error: missing main\n");
    writeLogLine(file, "");
    writeLogLine(file, std::string_view("a\0b", 3));
    const std::string bytes = test::readText(dir / "out.txt");
    std::fclose(file);
    EXPECT_EQ(bytes, std::string("LINKER ERROR: error: missing main\n\n\na\0b\n", 40));
}

} // namespace
