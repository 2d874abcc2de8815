/*
 * Reads and writes a scene node. The project form keeps only its name plus the model's name, while
 * the package form stores a model reference that stays in model_id until the owning scene resolves
 * it.
 */
#include "scene/Node.h"
#include "content/Json.h"

#include "scene/Model.h"

namespace beatline {

Node::Node(PackageIn& in) {
    Node::fromBinary(in);
}

Node::Node(const Json& value) {
    Node::fromJson(value, SideFiles::none());
}

Json Node::toJson(const SideFiles*) const {
    Json value = {{"name", name}};
    if (model) value["model"] = model->name;
    return value;
}

void Node::toBinary(PackageOut& out) const {
    out.writeString(name);
    out.writeReference(model);
}

void Node::fromJson(const Json& value, const SideFiles&) {
    name = jsonString(value, "name");
}

void Node::fromBinary(PackageIn& in) {
    name = in.readString("node name");
    model_id = in.readReference("node model");
}

} // namespace beatline
