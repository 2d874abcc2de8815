#pragma once

#include <cstdint>

namespace beatline {

class ShadowTarget;

// Size of the window and of every render target, in pixels; fixed for a run.
struct DisplaySize {
    int window_width = 1920;
    int window_height = 1080;
    int render_width = 1920;
    int render_height = 1080;
};

// Everything a frame's drawing reads besides the content itself. The player fills it
// once per frame (a test or the capture builds its own) and hands it down to every draw.
struct FrameInputs {
    float beat = 0.0f;          // the frame's beat: "beat", "iTime2" and the text placeholders
    int32_t loudness = 0;       // the "sound" uniform, 0 to 32767
    DisplaySize display;        // "resolution" and the size of captures and input targets
    unsigned sound_texture = 0; // GL texture bound to unit 16 around draws whose program samples it; 0: none
    unsigned white_texture = 0; // 1 x 1 opaque white: the base colour of meshes without one
    ShadowTarget* shadow_target = nullptr; // the one shadow map all scenes take turns with; null: no shadows
};

} // namespace beatline
