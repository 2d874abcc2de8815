#pragma once

#include <cstdio>
#include <functional>
#include <string_view>
#include <utility>

namespace beatline {

// How bad a diagnostic is. By default Trace and Failure lines go to stderr and all
// others to stdout.
enum class LogLevel {
    Trace,   // loader statistics the package format sends to the standard log (stderr)
    Info,    // what the program does: GL strings, files being loaded, the tool's own output
    Warning, // bad content left out or replaced by a default; the run goes on
    Error,   // a GL or system call failed; the run goes on
    Failure, // the program (or the tool's command) stops because of it
};

// What a warning says is wrong with the production, for a program that sorts them
// (`check` turns reading reports into findings): the text is for people, the topic for
// programs, so rewording a line changes no finding.
enum class LogTopic {
    General,    // anything else; a warning while reading is bad media (it is left out)
    Reference,  // a name or id in the production names nothing of its kind
    ParserNote, // a parser's warning about a file it read all the same
};

// One line as a sink receives it: its level, topic, the subsystem that wrote it (the
// folder: "app", "content", "render", "audio", "scene", "timeline", "tool") and the text
// without a line end.
struct LogEntry {
    LogLevel level;
    LogTopic topic;
    std::string_view subsystem;
    std::string_view text;
};
using LogEntrySink = std::function<void(const LogEntry& entry)>;
// A sink that needs no topic.
using LogSink = std::function<void(LogLevel level, std::string_view subsystem, std::string_view text)>;

// The one way the player and the tool print. The text is the whole message, exactly as
// the reader sees it (it may span lines); no prefix is added. With no sink set it goes
// to its level's stream followed by one newline.
void logLine(LogLevel level, std::string_view subsystem, std::string_view text);
void logLine(LogLevel level, LogTopic topic, std::string_view subsystem, std::string_view text);

// logLine with the text made by printf-style formatting.
void logFormat(LogLevel level, std::string_view subsystem, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void logFormat(LogLevel level, LogTopic topic, std::string_view subsystem, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// A line the player prints that a tool's user seldom acts on: each file as it is read, a
// model's parts, a driver's raw compile log. It goes where logLine sends it while details
// are shown (the default, which the player keeps); the tool hides them unless --verbose.
void logDetail(LogLevel level, std::string_view subsystem, std::string_view text);
void logDetailFormat(LogLevel level, std::string_view subsystem, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Process-wide; returns the previous setting.
bool showLogDetails(bool shown);

// What logLine does with no sink: writes the text and one newline to `stream` and
// flushes it, so that a file or pipe reading the process sees every line as it happens
// and in order with the other stream, even if the process dies later.
void writeLogLine(std::FILE* stream, std::string_view text);

// The sink is the diagnostics path's one process-wide item. Replaces it (an empty sink
// means the streams) and returns the one it replaces. Lines reach the sink one at a time
// under a lock, so the audio and timer threads may log while it is set; the sink itself
// must not log (it would wait on that lock forever).
LogEntrySink swapLogSink(LogEntrySink sink);

// Sends every line to a sink for its lifetime, then restores the previous one.
class ScopedLogSink {
  public:
    explicit ScopedLogSink(LogEntrySink sink) : previous_(swapLogSink(std::move(sink))) {}
    explicit ScopedLogSink(LogSink sink)
        : ScopedLogSink(LogEntrySink([sink = std::move(sink)](const LogEntry& entry) {
              sink(entry.level, entry.subsystem, entry.text);
          })) {}
    ~ScopedLogSink() { swapLogSink(std::move(previous_)); }
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

  private:
    LogEntrySink previous_;
};

} // namespace beatline
