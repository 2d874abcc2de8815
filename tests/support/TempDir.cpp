#include "tests/support/TempDir.h"

#include <cstdlib>
#include <stdexcept>

namespace beatline::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "beatline-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temp folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace beatline::test
