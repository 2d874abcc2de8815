#pragma once

#include "content/Log.h"

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace beatline {

std::ostream& operator<<(std::ostream& out, LogLevel level);

} // namespace beatline

namespace beatline::test {

struct LogRecord {
    LogLevel level;
    std::string subsystem;
    std::string text; // without the line end the streams would get
    bool operator==(const LogRecord&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LogRecord& record);

// Collects every log line while it lives, in place of the streams. Lines from the audio
// and timer threads are collected too, so reading is locked.
class LogCapture {
  public:
    LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    std::vector<std::string> texts() const;
    // The records of one subsystem at one level.
    std::vector<std::string> texts(LogLevel level, const std::string& subsystem) const;
    bool empty() const { return records().empty(); }
    // What the streams would have shown without the capture: the lines of the levels
    // that go to stderr, or of those that go to stdout, each with its line end.
    std::string stderrText() const;
    std::string stdoutText() const;

  private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
    ScopedLogSink sink_; // last, so that it is gone before what it writes to
};

} // namespace beatline::test
