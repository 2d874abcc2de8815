#pragma once

#include "content/FileStamp.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace beatline {

// Values made from side files (a model parsed with its images, say), kept while no file
// they were made from changes on disk. An editor reads its whole project again after each
// edit; with one memo shared by those reads, only what changed is made again.
//
// A value is kept only when every file it read was last changed at least the settle
// time (kSettleTime unless told) before the making started: a file written in the same time step as the
// read could have changed without its stamp changing, so such a value is made again on
// the next read instead. Safe to share between threads.
class SideFileMemo {
  public:
    static constexpr std::chrono::seconds kSettleTime{2};

    explicit SideFileMemo(std::chrono::nanoseconds settleTime = kSettleTime) : settleTime_(settleTime) {}

    struct Value {
        std::shared_ptr<const void> value;
        std::vector<std::filesystem::path> files; // every file the making read
    };

    // The value kept under `key`, while every file it read still has its stamp.
    std::optional<Value> find(const std::string& key) const;
    // Keeps `value`, made after `makingStarted` (systemNanoseconds), when
    // its files had settled by then; otherwise forgets what `key` held.
    void keep(const std::string& key, Value value, int64_t makingStarted);

  private:
    struct Kept {
        Value value;
        std::vector<FileStamp> stamps; // by value.files
    };
    std::chrono::nanoseconds settleTime_;
    mutable std::mutex mutex_;
    std::map<std::string, Kept> kept_;
};

} // namespace beatline
