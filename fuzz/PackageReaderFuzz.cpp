// Any bytes as a package, read over every collection without a GL context: the reader
// returns a production or throws ContentError. What it returns writes a package that
// reads back and writes again to the same bytes. Running out of memory is a finding too
// (libFuzzer's -rss_limit_mb and -malloc_limit_mb): allocations must follow the input.
#include "content/ContentError.h"
#include "content/Log.h"
#include "fuzz/QuietLog.h"
#include "fuzz/Rewrite.h"
#include "production/Demo.h"

namespace {

std::vector<uint8_t> readAndWrite(beatline::PackageIn& in) {
    const beatline::Demo demo(in, beatline::LoadingProgress());
    beatline::PackageOut out;
    demo.toBinary(out);
    return out.bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const beatline::fuzz::QuietLog quiet;
    beatline::PackageOut written;
    try {
        beatline::PackageIn in(data, size);
        written.bytes = readAndWrite(in);
    } catch (const beatline::ContentError&) {
        return 0;
    }
    beatline::fuzz::expectStableRewrite(written, readAndWrite);
    return 0;
}
