/*
 * Gives each test a fresh folder, made by mkdtemp and removed recursively on destruction, and
 * writes text files after creating their parent folders.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace beatline::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "beatline-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX inside the string's own buffer, which is why path_ is taken from
    // the pattern only afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temp folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeTextFile(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file << text;
    if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

} // namespace beatline::test
