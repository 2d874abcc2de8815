#pragma once

#include "platform/Platform.h"

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace beatline::test {

// A platform without SDL or GL: a clock that moves when the program sleeps, events the
// test schedules, windows that count what they present, an audio output that records
// what it was told.
class FakePlatform : public Platform {
  public:
    enum class Sleep { Counted, Real }; // Real also waits, for code timed in wall time

    class FakeWindow : public Window {
      public:
        FakeWindow(int width, int height) : width_(width), height_(height) {}
        void makeCurrent() override {}
        void present() override { ++presented; }
        int width() const override { return width_; }
        int height() const override { return height_; }
        int presented = 0;

      private:
        int width_;
        int height_;
    };

    class FakeAudio : public AudioOutput {
      public:
        const AudioFormat& format() const override { return format_; }
        void startMusic(const ByteBuffer& encoded, SoundAnalysis&, double seconds) override {
            startedBytes = encoded.length();
            startedAt.push_back(seconds);
        }
        void seekMusic(double seconds) override { seeks.push_back(seconds); }
        void pauseMusic(bool paused) override { pauses.push_back(paused); }
        void stopAll() override { ++stops; }

        uint64_t startedBytes = 0;
        std::vector<double> startedAt; // seconds into the music, one per start
        std::vector<double> seeks;
        std::vector<bool> pauses; // what each pauseMusic asked
        int stops = 0;

      private:
        AudioFormat format_;
    };

    explicit FakePlatform(Sleep sleep = Sleep::Counted) : sleep_(sleep) {}

    // `event` arrives with the first poll at or after `atMs`.
    void schedule(double atMs, PlatformEvent event) { scheduled_.emplace(atMs, event); }

    std::unique_ptr<Window> openWindow(const WindowRequest& request) override {
        return std::make_unique<FakeWindow>(request.width, request.height);
    }
    int desktopWidth() override { return 1920; }
    std::optional<PlatformEvent> pollEvent() override {
        if (scheduled_.empty() || scheduled_.begin()->first > now) return std::nullopt;
        const PlatformEvent event = scheduled_.begin()->second;
        scheduled_.erase(scheduled_.begin());
        return event;
    }
    void discardEvents() override {}
    double nowMs() override { return now; }
    void sleepMs(int ms) override {
        if (sleep_ == Sleep::Real) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        now += ms;
    }
    AudioOutput* audio() override { return &audio_; }

    double now = 1000.0; // milliseconds
    FakeAudio audio_;

  private:
    Sleep sleep_;
    std::multimap<double, PlatformEvent> scheduled_;
};

} // namespace beatline::test
