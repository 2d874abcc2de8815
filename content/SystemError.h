#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace beatline {

// A failure of the machine, not of what it was given: a system or library call that did
// not do its job (SDL, GL, the mixer, ffmpeg, a socket, a file the tool writes). `call`
// names what failed ("SDL_Init", "ffmpeg", "bind", "write"); what() is the whole message
// as the user reads it. The player reports it as a fatal error; the tool prints it and
// exits with status 1, as for bad content.
class SystemError : public std::runtime_error {
  public:
    SystemError(std::string call, const std::string& message)
        : std::runtime_error(message), call_(std::move(call)) {}
    const std::string& call() const { return call_; }

  private:
    std::string call_;
};

} // namespace beatline
