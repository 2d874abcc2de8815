#pragma once

#include "content/ContentError.h"
#include "content/PackageStream.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace beatline::fuzz {

// What a reader accepted and wrote must read back and write again to the same bytes:
// `readAndWrite` reads a package and returns what writing the result gives. A package
// of ours that we cannot read, or that changes on its way through, aborts the input.
template <typename ReadAndWrite>
void expectStableRewrite(const PackageOut& written, ReadAndWrite readAndWrite) {
    std::vector<uint8_t> again;
    try {
        PackageIn in(written.bytes);
        again = readAndWrite(in);
    } catch (const ContentError& e) {
        std::fprintf(stderr, "what was written cannot be read back: %s\n", e.what());
        std::abort();
    }
    if (again == written.bytes) return;
    size_t at = 0;
    while (at < again.size() && at < written.bytes.size() && again[at] == written.bytes[at])
        ++at;
    std::fprintf(
        stderr, "writing what was read back gives other bytes: %zu then %zu bytes, first difference at %zu\n",
        written.bytes.size(), again.size(), at);
    std::abort();
}

} // namespace beatline::fuzz
