/*
 * Holds a whole file's bytes read-only, either mapped with mmap on POSIX systems or copied into a
 * vector. The constructor tries mapWholeFile first, which throws for files it cannot open or that
 * are not regular. When mapWholeFile returns false, the constructor falls back to one stream read.
 * mapped_ records which storage data_ points into, so reset knows whether to unmap. release drops
 * whole pages of a mapping and does nothing otherwise.
 */
#include "content/MappedFile.h"

#include "content/ContentError.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace beatline {

namespace {

struct Mapping {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The one platform-specific step. Returns false when the file opens but cannot be
// mapped (the caller then reads it); throws for a file that cannot be read at all.
bool mapWholeFile(const std::string& path, Mapping& mapping) {
#ifdef _WIN32
    (void)path;
    (void)mapping;
    return false; // read with one plain read, below
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ContentError("Cannot open " + path + ": " + std::generic_category().message(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // info starts zeroed, so when fstat itself fails st_mode is 0 and the generic message is
        // used.
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        throw ContentError("Cannot read " + path +
                           (folder ? ": it is a folder, not a file" : ": it is not a regular file"));
    }
    mapping.size = size_t(info.st_size);
    // mmap refuses a zero length, so an empty file ends here with null data and size 0.
    if (mapping.size == 0) {
        ::close(fd);
        return true;
    }
    void* at = ::mmap(nullptr, mapping.size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd); // the mapping keeps the file
    // A failed map is not an error: the constructor reads the file instead.
    if (at == MAP_FAILED) return false;
    ::madvise(at, mapping.size, MADV_SEQUENTIAL);
    mapping.data = static_cast<const uint8_t*>(at);
    return true;
#endif
}

} // namespace

MappedFile::MappedFile(const std::string& path) {
    Mapping mapping;
    if (mapWholeFile(path, mapping)) {
        data_ = mapping.data;
        size_ = mapping.size;
        // Null data means the empty file, which has nothing to unmap.
        mapped_ = data_ != nullptr;
        return;
    }
    std::error_code error;
    // Reached on Windows for every file, and elsewhere only after a failed map. A folder gets its
    // own message rather than a failed read.
    if (std::filesystem::is_directory(path, error))
        throw ContentError("Cannot read " + path + ": it is a folder, not a file");
    // Opened at the end so that tellg gives the size, then rewound to read everything at once.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw ContentError("Cannot open " + path);
    const std::streamoff size = in.tellg();
    if (size < 0) throw ContentError("Cannot read " + path);
    readBytes_.resize(size_t(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(readBytes_.data()), std::streamsize(size));
    if (!in) throw ContentError("Cannot read " + path);
    // A moved vector keeps its buffer, so data_ stays valid when the object is moved.
    data_ = readBytes_.data();
    size_ = readBytes_.size();
}

MappedFile::~MappedFile() {
    reset();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)), readBytes_(std::move(other.readBytes_)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
        readBytes_ = std::move(other.readBytes_);
    }
    return *this;
}

void MappedFile::reset() {
#ifndef _WIN32
    if (mapped_) ::munmap(const_cast<uint8_t*>(data_), size_);
#endif
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
    readBytes_.clear();
}

void MappedFile::release(const uint8_t* from, size_t length) const {
#ifndef _WIN32
    // Refuses ranges outside the mapping. The test is written so that, once length is at most
    // size_, neither from + length nor size_ - length can wrap.
    if (!mapped_ || from < data_ || length > size_ || size_t(from - data_) > size_ - length) return;
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    // Rounds the start up and the end down to page boundaries, so only pages wholly inside the
    // range are dropped. With 4096-byte pages, from = 1000 and length = 10000 give the single page
    // from 4096 to 8192.
    const uintptr_t first = (uintptr_t(from) + page - 1) / page * page;
    const uintptr_t last = (uintptr_t(from) + length) / page * page;
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)from;
    (void)length;
#endif
}

} // namespace beatline
