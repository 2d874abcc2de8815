#pragma once

#include "content/ObjectMaps.h"
#include "render/EffectScene.h"

#include <cstdint>
#include <string>
#include <vector>

namespace beatline {

class FontTexture;
class ShaderProgram;
class Texture;

// One render pass: a program drawn over the whole target with its inputs bound to
// consecutive texture units. An effect draws into whatever framebuffer is bound; as
// the input of another effect it draws into its own framebuffer, whose colour texture
// the other effect samples. The record names what it draws with; the GL side is a
// PreparedEffect (render/PreparedEffect.h).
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

    explicit Effect(PackageIn& in);
    Effect(const Json& value, const SideFiles& files);
    // Built in code (the loading screen's effect): each reference may be null.
    Effect(std::string effectName, ShaderProgram* effectProgram, Texture* texture, Effect* input,
           bool withFeedback, bool withScreenTexture);

    // Fix-ups after all objects are read. A reference that names nothing is left out of
    // its list (or leaves no program), with one line naming the effect and what is missing.
    // GL objects come later, from preparation.
    void resolveReferences(const IdMap& ids);
    // Programs are named by their fragment shader file, everything else by its name.
    void resolveNames(const Json& value, const NameIndex& names);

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
};

} // namespace beatline
