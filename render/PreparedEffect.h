#pragma once

#include "render/Buffer.h"
#include "render/CompiledProgram.h"
#include "render/DrawableScene.h"
#include "render/Effect.h"
#include "render/FrameInputs.h"
#include "render/GlObject.h"
#include "render/UploadedTexture.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace beatline {

// What the timeline gives one draw of an effect, evaluated before the draw and applied by
// it, in both passes of a 3D effect. A default-made value sets no declared uniform, binds
// no sound and shows a scene as its records were read.
struct EffectValues {
    // One value per declared uniform of the effect's program, in its order, set after the
    // standard uniforms; null sets none (they keep what the program last had).
    const std::vector<float>* uniforms = nullptr;
    SceneValues scene;  // a 3D effect's cameras and pose
    bool sound = false; // the frame's sound texture on unit 16 around the draw, when the program samples it
};

// What binding an effect's inputs gave: the number of units bound from 0, and for a 3D
// effect the units that follow for mesh drawing.
struct BoundInputs {
    int units = 0;
    MeshBindings mesh;
};

// The GL side of one effect: its full-screen quad, the framebuffer it draws into as
// another effect's input, its screen capture, and its inputs resolved once to what is
// bound, so that drawing looks nothing up. Made by PreparedEffects; dies with them.
class PreparedEffect {
  public:
    const Effect& effect;                     // the record: flags, scene
    const CompiledProgram* program = nullptr; // the record's program compiled; null: draws nothing
    std::vector<GLuint> textures;             // the images, in the record's order
    std::vector<UploadedText*> texts;         // the font textures, in the record's order
    std::vector<PreparedEffect*> inputs;      // the input effects, in the record's order
    DrawableScene* scene = nullptr;           // the record's scene prepared; null: a 2D effect

    GlBuffer quad_buffer;
    GlVertexArray quad_vertex_array;
    std::unique_ptr<Buffer> capture_buffer; // made on first use
    GlTexture capture_texture;              // the last capture; made on first use
    GlFramebuffer framebuffer;              // the target when drawn as an input
    GlTexture colour_texture;               // what other effects sample

    // The quad for `compiled`'s "vp" attribute and the input framebuffer at
    // `renderSize`. Needs a current GL context.
    PreparedEffect(const Effect& record, const CompiledProgram* compiled, const DisplaySize& renderSize);
    PreparedEffect(const PreparedEffect&) = delete;
    PreparedEffect& operator=(const PreparedEffect&) = delete;

    // Draws into the bound framebuffer, alpha-blended, with `values`. With `renderInputs`
    // the input effects are first rendered into their own framebuffers.
    void draw(const FrameInputs& frame, const EffectValues& values, bool renderInputs);
    // Makes the program current and binds the inputs to units from 0 in the order
    // capture, textures, font textures, input effects, screen capture; a 3D effect's
    // shadow map and material units follow.
    BoundInputs bindInputs(const FrameInputs& frame, bool renderInputs);
    void setStandardUniforms(const FrameInputs& frame);
    static void unbindUnits(int count);
    // Sets every located declared uniform of the program to its default.
    void pushUniformDefaults();
    // Sets every located declared uniform of the program, which is in use, to its entry
    // of `values` (in the program's order).
    void setDeclaredUniforms(const std::vector<float>& values);
    // Copies the window's back buffer, at the render size, into the capture texture.
    void captureScreen(const DisplaySize& size);

  private:
    // The two passes of a 3D effect: into the scene's shadow target, then into the
    // window at the render size.
    void drawScenePasses(const FrameInputs& frame, const EffectValues& values, bool renderInputs);
    void drawPasses(const FrameInputs& frame, const EffectValues& values, bool renderInputs);
    void ensureCaptureTarget(const DisplaySize& size);
    void createQuad();
    void createFramebuffer(const DisplaySize& size);
    void renderInputEffects(const FrameInputs& frame);
    void readScreenIntoCapture();
    void uploadCaptureToBoundTexture();
};

// The GL side of each record an effect names: made once at preparation, looked up
// only then.
struct EffectSources {
    std::unordered_map<const ShaderProgram*, const CompiledProgram*> programs;
    std::unordered_map<const Texture*, GLuint> images;
    std::unordered_map<const FontTexture*, UploadedText*> texts;
    std::unordered_map<const EffectScene*, DrawableScene*> scenes;
};

// Every effect of a production prepared, found by its record: drawing a frame looks
// effects up without allocating.
class PreparedEffects {
  public:
    PreparedEffects() = default;
    // One PreparedEffect per effect, in order, each with its program and inputs
    // resolved; a program missing from `sources` draws nothing, an image missing from it
    // binds nothing (0), a font texture missing from it is left out, and an effect whose
    // scene is missing from it draws as a 2D effect.
    PreparedEffects(const std::vector<std::unique_ptr<Effect>>& effects, const EffectSources& sources,
                    const DisplaySize& size);

    // Null for an effect that was not prepared.
    PreparedEffect* find(const Effect* effect) const;
    const std::vector<std::unique_ptr<PreparedEffect>>& all() const { return list_; }

    // Draws every effect once, into whatever is bound, before the music starts, so the
    // driver's first-use work does not fall into the first frames of the show.
    void warmUp(const FrameInputs& frame) const;

  private:
    std::vector<std::unique_ptr<PreparedEffect>> list_;
    std::unordered_map<const Effect*, PreparedEffect*> byRecord_;
};

} // namespace beatline
