#pragma once

#include "app/ProductionGpu.h"
#include "audio/AudioFormat.h"
#include "audio/SoundAnalysis.h"
#include "platform/Platform.h"
#include "production/Demo.h"
#include "render/FrameInputs.h"
#include "render/ShadowTarget.h"
#include "render/UploadedTexture.h"
#include "timeline/Dispatch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace beatline {

// Where a drawn frame goes; the frame is drawn into the back buffer of the GL context
// current on this thread, then read back and/or presented. Neither set leaves it there.
struct FrameTarget {
    std::vector<uint8_t>* rgba = nullptr; // when set: resized to width x height x 4, RGBA8, bottom row first
    Window* window = nullptr;             // when set: presented after any read-back
};

// What a stage is made for; fixed for its life.
struct StageSettings {
    DisplaySize display; // the size of every frame and of the effects' targets, in pixels
    AudioFormat audio;   // the open mixer's format, to decode samples in; without a mixer they stay silent
    // Side of the one square shadow map (a preview setting); 0: the largest scene's own.
    int32_t shadow_size = 0;
    // Sample events start their samples; false keeps them silent (the editor's still frames).
    bool sound = true;
};

// The GL state every frame starts from: black clear colour, alpha blending. Once per
// context; the stage and the loading screen set it themselves.
void setRunWideGlState();

// Starts a frame in the window's back buffer: framebuffer 0 bound, colour and depth
// cleared, the viewport `width` x `height` from the lower left corner. Every frame the
// window shows starts here: the stage's at the render size, the loading screen's at the
// size the platform reported for the window.
void startWindowFrame(int width, int height);

// A read production's GPU side and the one way its frames are drawn: the player, the
// tool's play and capture and the editor's preview each make one and differ only in
// where the beat comes from and where the pixels go.
//
// Construction prepares (decodes the samples in the mixer's format, compiles the
// programs with their include lines, decodes the images within the production's
// pixel budget, makes the text, sound and white textures, the effects' targets and the
// models' buffers). Reading a production makes no GL object; everything the frame
// needs is made here, in one step, and dies with the stage.
//
// Thread and context: every member runs on the thread whose GL context (of the
// player's kind, see WindowRequest) is current, the same context throughout;
// the stage must be destroyed while it is still current, or after it is gone (its GL
// objects then died with it).
class Stage {
  public:
    Stage(std::unique_ptr<Demo> production, const StageSettings& settings);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // Draws every effect once into the back buffer, so the driver's first-use work does
    // not fall into the first frames of the show. Before the music starts.
    void warmUp();

    // The frame at `beat` (absolute, may be negative): cleared, then the timeline drawn
    // with the newest image and loudness of `analysis` (a default-made one is silence),
    // then handed to `target`. Sample events start their samples as in the player.
    void render(float beat, SoundAnalysis& analysis, const FrameTarget& target);

    // Shows `next` from now on, prepared as at construction. A program of `next` that
    // does not compile or link is replaced by the one with the same fragment file that
    // showed before, an image that does not decode by the one with the same name, a model
    // whose file does not parse by the one of the same file, so an edit never blanks the
    // picture. The previous production's GL objects go now.
    ReloadResult reload(std::unique_ptr<Demo> next);

    const Demo& production() const { return *production_; }
    Demo& production() { return *production_; }
    const StageSettings& settings() const { return settings_; }
    const ProductionGpu& gpu() const { return gpu_; }

  private:
    FrameInputs frameInputs(float beat, int32_t loudness) const;

    StageSettings settings_;
    std::unique_ptr<Demo> production_;
    ProductionGpu gpu_;                          // production_'s GL side
    DecodedSamples samples_;                     // production_'s samples for the mixer
    UploadedTexture soundTexture_;               // the analysis image, uploaded anew each frame
    GlTexture whiteTexture_;                     // 1 x 1 opaque white, for meshes without a base colour
    std::unique_ptr<ShadowTarget> shadowTarget_; // every scene's shadow map in turn, made on first use
    FrameScratch scratch_;                       // working space of the frames' drawing
};

} // namespace beatline
