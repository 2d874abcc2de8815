#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace beatline::tool {

// Replaces `path` with `text` so that a reader, or a crash at any moment, sees either the
// old file whole or the new one whole: the text goes to a temporary file beside it, is
// flushed to the disk, and is renamed over `path`. The file being replaced stays as
// "<path>.bak". `afterTemporary` runs once the temporary file is written and flushed,
// before anything else changes (tests interrupt the save there).
// Throws SystemError naming the file when a step fails; `path` is then untouched.
void saveAtomically(const std::filesystem::path& path, std::string_view text,
                    const std::function<void()>& afterTemporary = {});

// Removes what a save killed half-way leaves beside `path`: its temporary files
// (".<name>.XXXXXX") and the backup's new name ("<path>.bak.new"). Returns their names.
std::vector<std::string> removeSaveLeftovers(const std::filesystem::path& path);

// Where saveAtomically keeps the previous version of `path`.
std::filesystem::path backupPathOf(const std::filesystem::path& path);

} // namespace beatline::tool
