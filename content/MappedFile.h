#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace beatline {

// A whole file's bytes, read-only, for reading a package straight from where the system
// keeps the file. On Linux the file is mapped, so reading it costs no copy and no zeroed
// buffer, and pages that were read once can be handed back (release); elsewhere, and for
// files that cannot be mapped, it is read into memory with one read.
class MappedFile {
  public:
    // Throws ContentError naming the path when it is missing, a folder or unreadable.
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    // Says that [from, from + length) will not be read again: the whole pages inside it
    // leave the process's resident memory (the system keeps them cached). Reading them
    // again still works. Does nothing for a file that was read into memory.
    void release(const uint8_t* from, size_t length) const;

  private:
    void reset();

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
    std::vector<uint8_t> readBytes_; // the file's bytes when it is not mapped
};

} // namespace beatline
