#pragma once

#include "content/Log.h"

namespace beatline::fuzz {

// Sends the log lines of one fuzz input nowhere: content that is left out reports it,
// and millions of inputs would otherwise flood the fuzzer's output.
class QuietLog {
  public:
    QuietLog() : sink_([](LogLevel, std::string_view, std::string_view) {}) {}

  private:
    ScopedLogSink sink_;
};

} // namespace beatline::fuzz
