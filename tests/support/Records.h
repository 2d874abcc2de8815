#pragma once

#include "content/ContentError.h"
#include "content/ISerializable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace beatline::test {

// The bytes an object writes into a package.
inline std::vector<uint8_t> recordOf(const ISerializable& object) {
    PackageOut out;
    object.toBinary(out);
    return out.bytes;
}

// Reading any strict prefix of `bytes` with `read(PackageIn&)` must fail with a
// ContentError: a damaged package is reported, never misread or crashed on.
template <class Read> void expectEveryTruncationFails(const std::vector<uint8_t>& bytes, Read read) {
    for (size_t length = 0; length < bytes.size(); ++length) {
        PackageIn in(bytes.data(), length);
        EXPECT_THROW(read(in), ContentError)
            << "truncated to " << length << " of " << bytes.size() << " bytes";
    }
}

} // namespace beatline::test
