/*
 * Sends every diagnostic line through one process-wide state: a mutex and an optional sink.
 * logLine calls the sink under the mutex. Without a sink, it writes Failure and Trace lines to
 * stderr and all others to stdout. The format variants build the text first, and the detail
 * variants consult an atomic flag before doing any work. swapLogSink changes the sink under the
 * same mutex.
 */
#include "content/Log.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <utility>

namespace beatline {

namespace {

struct LogState {
    std::mutex mutex; // also keeps lines from different threads whole
    LogEntrySink sink;
};

// Never destroyed: SDL's timer thread or the audio thread may still log while the
// process exits and static objects go away.
LogState& logState() {
    // Allocated once and never freed; initialising the static local is thread-safe.
    static LogState* state = new LogState;
    return *state;
}

} // namespace

void writeLogLine(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void logLine(LogLevel level, LogTopic topic, std::string_view subsystem, std::string_view text) {
    LogState& state = logState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.sink)
        state.sink(LogEntry{level, topic, subsystem, text});
    else
        writeLogLine(level == LogLevel::Failure || level == LogLevel::Trace ? stderr : stdout, text);
}

void logLine(LogLevel level, std::string_view subsystem, std::string_view text) {
    logLine(level, LogTopic::General, subsystem, text);
}

namespace {

std::string formatted(const char* format, std::va_list args) {
    std::va_list measure;
    va_copy(measure, args);
    // vsnprintf consumes the list it reads, so the size is measured on a copy. A negative result,
    // a formatting error, yields an empty text.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(size_t(length > 0 ? length : 0), '\0');
    // The size + 1 lets the terminating NUL land on the string's own terminator: "%d ms" with 42
    // measures 5 and writes 6.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

// Atomic so that showLogDetails may flip it while other threads log, without taking the mutex.
std::atomic<bool> detailsShown{true};

} // namespace

void logFormat(LogLevel level, std::string_view subsystem, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    logLine(level, subsystem, text);
}

void logFormat(LogLevel level, LogTopic topic, std::string_view subsystem, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    logLine(level, topic, subsystem, text);
}

void logDetail(LogLevel level, std::string_view subsystem, std::string_view text) {
    if (detailsShown) logLine(level, subsystem, text);
}

void logDetailFormat(LogLevel level, std::string_view subsystem, const char* format, ...) {
    // Checked before formatting, so hidden details cost no vsnprintf call.
    if (!detailsShown) return;
    std::va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    logLine(level, subsystem, text);
}

bool showLogDetails(bool shown) {
    return detailsShown.exchange(shown);
}

LogEntrySink swapLogSink(LogEntrySink sink) {
    LogState& state = logState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    // The old sink leaves through the by-value parameter and is returned to the caller.
    std::swap(state.sink, sink);
    return sink;
}

} // namespace beatline
