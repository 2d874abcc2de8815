// Any bytes as a package, read over every collection without a GL context: the reader
// returns a production or throws ContentError. Running out of memory is a finding too
// (libFuzzer's -rss_limit_mb and -malloc_limit_mb): allocations must follow the input.
#include "content/ContentError.h"
#include "content/Log.h"
#include "fuzz/QuietLog.h"
#include "production/Demo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const beatline::fuzz::QuietLog quiet;
    try {
        beatline::PackageIn in(data, size);
        const beatline::Demo demo(in, beatline::LoadingProgress());
        // Writing what was read must work as well.
        beatline::PackageOut out;
        demo.toBinary(out);
    } catch (const beatline::ContentError&) {
    }
    return 0;
}
