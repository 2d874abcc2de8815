#pragma once

#include "content/ISerializable.h"

#include <cstdint>
#include <string>

namespace beatline {

class Model;

// Attaches one model to a scene. The node hierarchy that is drawn is the glTF node
// tree inside the model; this node only names the model.
class Node : public ISerializable {
  public:
    std::string name;       // free text
    Model* model = nullptr; // owned by the Demo's model collection; null draws nothing
    uint64_t model_id = 0;  // the model's package id, from reading until the scene resolves it

    Node() = default;
    explicit Node(PackageIn& in);
    explicit Node(const Json& value);

    // The model is written by name ("model", only when set) and read back by the
    // owning scene's resolveNames, not here.
    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;
};

} // namespace beatline
