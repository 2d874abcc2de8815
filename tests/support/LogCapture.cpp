/*
 * Captures log lines into a locked list for tests, and formats log levels and records for test
 * messages. The sink lambda appends each line under the mutex, so lines from any thread land in
 * order of arrival. Every reader copies the list through records() under the same lock and filters
 * that copy. stderrText and stdoutText split the copy by level, the way the streams would.
 */
#include "tests/support/LogCapture.h"

namespace beatline {

std::ostream& operator<<(std::ostream& out, LogLevel level) {
    switch (level) {
    case LogLevel::Info:
        return out << "Info";
    case LogLevel::Warning:
        return out << "Warning";
    case LogLevel::Error:
        return out << "Error";
    case LogLevel::Trace:
        return out << "Trace";
    case LogLevel::Failure:
        return out << "Failure";
    }
    // Reached only for a value outside the named levels, which is printed by number, e.g.
    // LogLevel(7).
    return out << "LogLevel(" << int(level) << ")";
}

} // namespace beatline

namespace beatline::test {

std::ostream& operator<<(std::ostream& out, const LogRecord& record) {
    return out << record.level << " [" << record.subsystem << "] " << record.text;
}

LogCapture::LogCapture()
    : sink_([this](LogLevel level, std::string_view subsystem, std::string_view text) {
          const std::lock_guard<std::mutex> lock(mutex_);
          records_.push_back({level, std::string(subsystem), std::string(text)});
      }) {}

// Returns a copy, so callers iterate without holding the lock while other threads keep logging.
std::vector<LogRecord> LogCapture::records() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::vector<std::string> LogCapture::texts() const {
    std::vector<std::string> result;
    for (const LogRecord& record : records())
        result.push_back(record.text);
    return result;
}

namespace {
// Failure and Trace count as stderr; every other level counts as stdout.
bool toStderr(LogLevel level) {
    return level == LogLevel::Failure || level == LogLevel::Trace;
}
} // namespace

std::string LogCapture::stderrText() const {
    std::string text;
    for (const LogRecord& record : records())
        if (toStderr(record.level)) text += record.text + "\n";
    return text;
}

std::string LogCapture::stdoutText() const {
    std::string text;
    for (const LogRecord& record : records())
        if (!toStderr(record.level)) text += record.text + "\n";
    return text;
}

std::vector<std::string> LogCapture::texts(LogLevel level, const std::string& subsystem) const {
    std::vector<std::string> result;
    for (const LogRecord& record : records())
        if (record.level == level && record.subsystem == subsystem) result.push_back(record.text);
    return result;
}

} // namespace beatline::test
