#pragma once

namespace beatline {

// The mixer's actual output once it is open; sample durations are measured in it.
struct AudioFormat {
    int frequency = 44100; // frames per second
    int channels = 2;      // 16-bit samples per frame
};

} // namespace beatline
