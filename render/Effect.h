#pragma once

#include "content/ObjectMaps.h"
#include "render/Buffer.h"
#include "render/EffectScene.h"
#include "render/FrameInputs.h"
#include "render/GlObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace beatline {

class FontTexture;
class ShaderProgram;
class Texture;

// Feeds the declared uniforms of a pass after the standard ones. Called with null,
// which stands for the drawing effect's own program.
using UniformCallback = std::function<void(ShaderProgram*)>;

// One render pass: a program drawn over the whole target with its inputs bound to
// consecutive texture units. An effect draws into whatever framebuffer is bound; as
// the input of another effect it draws into its own framebuffer, whose colour texture
// the other effect samples.
class Effect : public ISerializable {
  public:
    std::vector<Texture*> textures;
    std::vector<Effect*> effects; // input effects
    std::vector<FontTexture*> font_textures;
    ShaderProgram* program = nullptr; // none: the effect draws nothing
    std::string name;
    bool feedback = false;       // bind the last screen capture first
    bool screen_texture = false; // capture the screen as drawn so far, bound after the input effects

    EffectScene* scene = nullptr; // set for a 3D effect: drawn twice, shadow pass then main pass

    GlBuffer quad_buffer;
    GlVertexArray quad_vertex_array;
    std::unique_ptr<Buffer> capture_buffer; // made on first use
    GlTexture capture_texture;              // the last capture; made on first use
    GlFramebuffer framebuffer;              // the target when drawn as an input
    GlTexture colour_texture;               // what other effects sample

    explicit Effect(PackageIn& in);
    Effect(const Json& value, const SideFiles& files);
    // Built in code (the loading screen's effect): each reference may be null.
    Effect(std::string effectName, ShaderProgram* effectProgram, Texture* texture, Effect* input,
           bool withFeedback, bool withScreenTexture);

    // Fix-ups after all objects are read. A reference that names nothing is left out of
    // its list (or leaves no program), with one line naming the effect and what is missing.
    // GL objects come later, from createGlObjects.
    void resolveReferences(const IdMap& ids);
    // Programs are named by their fragment shader file, everything else by its name.
    void resolveNames(const Json& value, const NameIndex& names);

    // The full-screen quad for the program's "vp" attribute and the input framebuffer at
    // `renderSize`; replaces (and deletes) earlier ones. Nothing without a GL context.
    void createGlObjects(const DisplaySize& renderSize);

    // Draws into the bound framebuffer, alpha-blended. With `renderInputs` the input
    // effects are first rendered into their own framebuffers.
    void draw(const FrameInputs& frame, const UniformCallback& uniforms, bool renderInputs);
    // Makes `pass` (null: the own program) current and binds the inputs to units from 0
    // in the order capture, textures, font textures, input effects, screen capture.
    // Returns the number of units bound.
    int bindInputs(const FrameInputs& frame, ShaderProgram* pass, bool renderInputs);
    void setStandardUniforms(const FrameInputs& frame, ShaderProgram* pass);
    // The two passes of a 3D effect: into the scene's shadow target, then into the
    // window at the render size.
    void drawScenePasses(const FrameInputs& frame, const UniformCallback& uniforms, bool renderInputs);
    static void unbindUnits(int count);
    // Sets every located declared uniform of `pass` (null: the own program) to its default.
    void pushUniformDefaults(ShaderProgram* pass);
    // Copies the window's back buffer, at the render size, into the capture texture.
    void captureScreen(const DisplaySize& size);
    // Makes the capture buffer and texture, anew when the render size has changed.
    void ensureCaptureTarget(const DisplaySize& size);

    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;

  private:
    // What a package record names, kept from reading until resolveReferences.
    struct StoredIds {
        std::vector<uint64_t> textures;
        std::vector<uint64_t> effects;
        std::vector<uint64_t> font_textures;
        uint64_t program = 0;
        uint64_t scene = 0;
    };
    StoredIds stored_;

    void createQuad();
    void createFramebuffer(const DisplaySize& size);
    void renderInputEffects(const FrameInputs& frame);
    void readScreenIntoCapture();
    void uploadCaptureToBoundTexture();
};

} // namespace beatline
