/*
 * Keeps values by key together with a stamp for each file they read: find returns one only while
 * every stamp still matches, and keep stores one only when each file had settled before making
 * began.
 */
#include "content/SideFileMemo.h"

namespace beatline {

std::optional<SideFileMemo::Value> SideFileMemo::find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = kept_.find(key);
    if (it == kept_.end()) return std::nullopt;
    const Kept& kept = it->second;
    for (size_t i = 0; i < kept.value.files.size(); ++i)
        if (stampOf(kept.value.files[i]) != kept.stamps[i]) return std::nullopt;
    return kept.value;
}

void SideFileMemo::keep(const std::string& key, Value value, int64_t makingStarted) {
    // Example: with a 2 s settle time and making started at t, a file changed at t minus 1 s is
    // not settled.
    const int64_t settledBy = makingStarted - settleTime_.count();
    std::vector<FileStamp> stamps;
    stamps.reserve(value.files.size());
    bool settled = true;
    for (const std::filesystem::path& file : value.files) {
        stamps.push_back(stampOf(file));
        const FileStamp& stamp = stamps.back();
        settled = settled && stamp.lastChange() < settledBy;
    }
    std::lock_guard lock(mutex_);
    if (settled)
        kept_[key] = {std::move(value), std::move(stamps)};
    else
        kept_.erase(key);
}

} // namespace beatline
