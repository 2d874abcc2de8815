#pragma once

#include "content/ByteBuffer.h"
#include "scene/Animation.h"
#include "scene/GltfIo.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace beatline {

// One glTF 2.0 asset of the production: the file as stored, the document parsed from
// it, and its animations as loaded. Reading parses; the GL objects drawn
// from it are made by uploadModel (scene/UploadedModel.h) and live apart from it.
class Model : public ISerializable {
  public:
    // The file name with its extension; the project form's "filename", also the side
    // file's path. The extension decides how the bytes are parsed.
    std::string name;
    std::unique_ptr<ByteBuffer> bytes = std::make_unique<ByteBuffer>(); // the complete file
    tinygltf::Model gltf;       // the parsed document; empty when parsing failed or was refused
    bool parsed = false;        // the last parse succeeded
    std::string parse_warnings; // as reported by the last parse
    std::string parse_errors;
    // Encoded images named by URIs, by image index (see GltfParse); empty for the others.
    std::vector<std::vector<uint8_t>> image_files;

    // The animations as loaded by uploadModel (loadAnimations), at rest: a skinned model
    // plays one animation at a time through its skeleton, a model without skin its
    // selected animations through its node poses. Drawing plays them into a ModelPose
    // of its own (scene/AnimationPlayback.h) and leaves these as they are.
    std::shared_ptr<animation::Skeleton> skeleton; // from the first skin; null without one
    std::shared_ptr<animation::Animations> animations = std::make_shared<animation::Animations>();
    std::vector<animation::NodePose> node_poses; // one per animated node and animation, without skin
    bool has_animations = false;
    bool animations_loaded = false; // loadAnimations has run

    Model() = default;
    explicit Model(PackageIn& in);
    Model(const Json& value, const SideFiles& files);

    // Reads the file `path` of `files` (ContentError "File not found: ..." when it is
    // missing) and parses it; external files are looked up beside it.
    void loadFromFile(const std::string& path, const SideFiles& files);

    // The project form: "filename", and "buffer" (Base64) unless the bytes go to the
    // side file. The package record: name and bytes, except that a text glTF model is
    // written as a self-contained GLB under its name with ".glb" appended.
    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;

  private:
    // Parses `bytes` and reports on standard output, in this order: "Warn: ...",
    // "Err: ...", "Failed to parse glTF".
    // External files come from `files` (folders are then inside it), else from the disk.
    void parse(GltfFormat format, const std::string& baseDir, const SideFiles* files = nullptr);
    // Takes a parse's document and reports as parse does.
    void adopt(GltfParse result);
    void parseByName(const std::string& binaryBaseDir, const std::string& textBaseDir,
                     const SideFiles* files = nullptr);
};

} // namespace beatline
