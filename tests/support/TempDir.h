#pragma once

#include <filesystem>
#include <string>

namespace beatline::test {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Writes `text` to `path`, making its folders first.
void writeTextFile(const std::filesystem::path& path, const std::string& text);

inline std::filesystem::path testdata(const std::string& relative) {
    return std::filesystem::path(BEATLINE_TESTDATA_DIR) / relative;
}

} // namespace beatline::test
