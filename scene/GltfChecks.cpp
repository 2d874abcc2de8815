/*
 * Checks a parsed tinygltf document before anything walks or uploads it, and returns the first
 * problem found as a phrase, or nothing. checkDocument covers the whole document: index ranges
 * between scenes, nodes, meshes, materials, textures, images, skins and animations, and the parent
 * links that must make the nodes a forest. checkPrimitive covers one primitive: its draw mode,
 * then each uploaded attribute's byte range through checkElements, which first checks the buffer
 * view through checkBufferView. Last it checks the indices by reading their values, or, without
 * indices, the drawn vertex count. Index values are read only after checkElements has confirmed
 * that every element lies inside its buffer.
 */
#include "scene/GltfChecks.h"

#include "scene/VertexAttributes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace beatline {

namespace {

// glTF's own limit; a larger stride could not be handed to GL unchanged.
constexpr size_t kMaxByteStride = 252;

std::string str(size_t value) {
    return std::to_string(value);
}

// The sign test comes before the cast, so -1 or any negative index fails instead of turning into a
// huge size_t.
bool inRange(int index, size_t size) {
    return index >= 0 && size_t(index) < size;
}
// -1 stands for "none" wherever glTF makes an index optional.
bool noneOrInRange(int index, size_t size) {
    return index == -1 || inRange(index, size);
}

std::string badIndex(const std::string& owner, const char* what, int index) {
    return owner + " names " + what + " " + std::to_string(index) + ", which does not exist";
}

// Gives 0 for SCALAR, matrix and unknown types; the caller treats 0 as a rejection.
int componentCount(int type) {
    switch (type) {
    case TINYGLTF_TYPE_VEC2:
        return 2;
    case TINYGLTF_TYPE_VEC3:
        return 3;
    case TINYGLTF_TYPE_VEC4:
        return 4;
    default:
        return 0;
    }
}

// Gives 0 for an unknown component type, which the caller rejects.
size_t componentSize(int componentType) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return 4;
    default:
        return 0;
    }
}

// `count` elements of `elementSize` bytes, `stride` apart, from the accessor's offset
// inside its view; written so that no sum or product can wrap around.
GltfProblem checkElements(const tinygltf::Model& document, const tinygltf::Accessor& accessor,
                          size_t elementSize, const std::string& label) {
    // Sparse data lives outside the view, so the byte checks below could not cover it.
    if (accessor.sparse.isSparse) return label + " is a sparse accessor";
    if (const GltfProblem viewProblem = checkBufferView(document, accessor.bufferView))
        return label + ": " + *viewProblem;
    // With no elements nothing is read, and returning here keeps `count - 1` below from wrapping
    // to the largest size_t.
    if (accessor.count == 0) return {};
    const tinygltf::BufferView& view = document.bufferViews[size_t(accessor.bufferView)];
    if (view.byteStride > kMaxByteStride)
        return label + ": byte stride " + str(view.byteStride) + " is above 252";
    // A stride of 0 means the elements are packed, one element size apart.
    const size_t stride = view.byteStride != 0 ? view.byteStride : elementSize;
    const size_t length = view.byteLength;
    // Each subtraction is guarded by the comparison before it. Example: view of 100 bytes, offset
    // 4, element 12, stride 16 gives (100 - 4 - 12) / 16 = 5, so at most 6 elements; the last
    // starts at 84 and ends at 96.
    if (accessor.byteOffset > length || elementSize > length - accessor.byteOffset ||
        accessor.count - 1 > (length - accessor.byteOffset - elementSize) / stride)
        return label + ": " + str(accessor.count) + " elements from offset " + str(accessor.byteOffset) +
               " do not fit its buffer view of " + str(length) + " bytes";
    return {};
}

// Gives null for -1 and for any other index outside the accessor list.
const tinygltf::Accessor* accessorOf(const tinygltf::Model& document, int index) {
    return inRange(index, document.accessors.size()) ? &document.accessors[size_t(index)] : nullptr;
}

// Requires that checkElements passed and that the indices are packed, so element i lies at i *
// size inside the view. `size` is 1, 2 or 4 bytes.
uint64_t largestIndex(const tinygltf::Model& document, const tinygltf::Accessor& indices, size_t size) {
    const tinygltf::BufferView& view = document.bufferViews[size_t(indices.bufferView)];
    const uint8_t* data =
        document.buffers[size_t(view.buffer)].data.data() + view.byteOffset + indices.byteOffset;
    uint64_t largest = 0;
    for (size_t i = 0; i < indices.count; ++i) {
        uint32_t value = 0; // little-endian, as glTF stores it and as the player's targets are
        std::memcpy(&value, data + i * size, size);
        largest = std::max<uint64_t>(largest, value);
    }
    return largest;
}

GltfProblem checkIndices(const tinygltf::Model& document, const tinygltf::Primitive& primitive,
                         uint64_t vertexCount) {
    const tinygltf::Accessor* indices = accessorOf(document, primitive.indices);
    if (!indices) return badIndex("the primitive", "index accessor", primitive.indices);
    // Only unsigned component types are allowed; any other leaves size 0, which is rejected below.
    const size_t size = indices->componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE    ? 1
                        : indices->componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
                        : indices->componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT   ? 4
                                                                                           : 0;
    if (indices->type != TINYGLTF_TYPE_SCALAR || size == 0)
        return "the indices are not unsigned scalars of 1, 2 or 4 bytes";
    if (GltfProblem problem = checkElements(document, *indices, size, "the indices")) return problem;
    const tinygltf::BufferView& view = document.bufferViews[size_t(indices->bufferView)];
    // GL reads indices packed, whatever the view says.
    if (view.byteStride != 0 && view.byteStride != size) return "the indices are not tightly packed";
    // Returns before largestIndex, which would otherwise find nothing to read.
    if (indices->count == 0) return {};
    const uint64_t largest = largestIndex(document, *indices, size);
    // Valid indices run from 0 to vertexCount - 1: with 3 vertices, a largest index of 3 is
    // refused. With no uploaded attribute, vertexCount is still the maximum and any index passes.
    if (largest >= vertexCount)
        return "index " + str(largest) + " is beyond the " + str(vertexCount) + " vertices of its attributes";
    return {};
}

} // namespace

// The comparisons run in this order so that `size - v.byteOffset` cannot wrap. Example: a buffer
// of 100 bytes, offset 90 and length 20 gives 20 > 10, so the view is outside.
GltfProblem checkBufferView(const tinygltf::Model& document, int view) {
    if (!inRange(view, document.bufferViews.size()))
        return "buffer view " + std::to_string(view) + " does not exist";
    const tinygltf::BufferView& v = document.bufferViews[size_t(view)];
    if (!inRange(v.buffer, document.buffers.size()))
        return badIndex("buffer view " + std::to_string(view), "buffer", v.buffer);
    const size_t size = document.buffers[size_t(v.buffer)].data.size();
    if (v.byteOffset > size || v.byteLength > size - v.byteOffset)
        return "buffer view " + std::to_string(view) + " (" + str(v.byteLength) + " bytes from " +
               str(v.byteOffset) + ") lies outside its buffer of " + str(size) + " bytes";
    return {};
}

GltfProblem checkAccessorData(const tinygltf::Model& document, int accessor, size_t elementSize) {
    const tinygltf::Accessor* found = accessorOf(document, accessor);
    if (!found) return "accessor " + std::to_string(accessor) + " does not exist";
    return checkElements(document, *found, elementSize, "accessor " + std::to_string(accessor));
}

// Checks run in a fixed order, and the first failure ends the call: default scene, scene roots,
// node references and parents, cycles, then materials, textures, skins and animations.
GltfProblem checkDocument(const tinygltf::Model& document) {
    const size_t nodeCount = document.nodes.size();
    if (document.defaultScene != -1 && !inRange(document.defaultScene, document.scenes.size()))
        return badIndex("the document", "default scene", document.defaultScene);
    for (size_t s = 0; s < document.scenes.size(); ++s)
        for (int root : document.scenes[s].nodes)
            if (!inRange(root, nodeCount)) return badIndex("scene " + str(s), "node", root);

    // parent[n] is -1 until some node lists n as a child. A second listing, even by the same node,
    // is reported as a second parent.
    std::vector<int> parent(nodeCount, -1);
    for (size_t n = 0; n < nodeCount; ++n) {
        const tinygltf::Node& node = document.nodes[n];
        const std::string owner = "node " + str(n);
        if (!noneOrInRange(node.mesh, document.meshes.size())) return badIndex(owner, "mesh", node.mesh);
        if (!noneOrInRange(node.skin, document.skins.size())) return badIndex(owner, "skin", node.skin);
        for (int child : node.children) {
            if (!inRange(child, nodeCount)) return badIndex(owner, "child", child);
            if (parent[size_t(child)] != -1)
                return "node " + std::to_string(child) + " has more than one parent";
            parent[size_t(child)] = int(n);
        }
    }
    // With at most one parent each, the nodes reachable from the parentless ones are
    // exactly those on no cycle.
    std::vector<bool> reached(nodeCount, false);
    std::vector<size_t> pending;
    for (size_t n = 0; n < nodeCount; ++n)
        if (parent[n] == -1) pending.push_back(n);
    // Only a node's one parent pushes it, and each root is seeded once, so each node is pushed at
    // most once and the walk ends. Example: if 0 lists 1 and 1 lists 0, both have parents, neither
    // is seeded, and node 0 is reported.
    while (!pending.empty()) {
        const size_t n = pending.back();
        pending.pop_back();
        reached[n] = true;
        for (int child : document.nodes[n].children)
            pending.push_back(size_t(child));
    }
    // Reports the lowest-numbered node left unreached.
    for (size_t n = 0; n < nodeCount; ++n)
        if (!reached[n]) return "node " + str(n) + " is its own ancestor";

    for (size_t m = 0; m < document.meshes.size(); ++m)
        for (size_t p = 0; p < document.meshes[m].primitives.size(); ++p) {
            const int material = document.meshes[m].primitives[p].material;
            if (!noneOrInRange(material, document.materials.size()))
                return badIndex("mesh " + str(m) + " primitive " + str(p), "material", material);
        }
    for (size_t m = 0; m < document.materials.size(); ++m) {
        const tinygltf::Material& material = document.materials[m];
        // Only these five texture slots of a material are checked.
        for (int texture :
             {material.pbrMetallicRoughness.baseColorTexture.index,
              material.pbrMetallicRoughness.metallicRoughnessTexture.index, material.emissiveTexture.index,
              material.normalTexture.index, material.occlusionTexture.index})
            if (!noneOrInRange(texture, document.textures.size()))
                return badIndex("material " + str(m), "texture", texture);
    }
    for (size_t t = 0; t < document.textures.size(); ++t)
        if (!noneOrInRange(document.textures[t].source, document.images.size()))
            return badIndex("texture " + str(t), "image", document.textures[t].source);
    for (size_t s = 0; s < document.skins.size(); ++s) {
        const tinygltf::Skin& skin = document.skins[s];
        const std::string owner = "skin " + str(s);
        if (!noneOrInRange(skin.skeleton, nodeCount)) return badIndex(owner, "skeleton node", skin.skeleton);
        // Only the index is checked here; the matrices' bytes are not.
        if (!noneOrInRange(skin.inverseBindMatrices, document.accessors.size()))
            return badIndex(owner, "accessor", skin.inverseBindMatrices);
        for (int joint : skin.joints)
            if (!inRange(joint, nodeCount)) return badIndex(owner, "joint node", joint);
    }
    for (size_t a = 0; a < document.animations.size(); ++a) {
        const tinygltf::Animation& animation = document.animations[a];
        const std::string owner = "animation " + str(a);
        for (const tinygltf::AnimationChannel& channel : animation.channels) {
            // A channel's sampler is required and its target node is optional, so -1 fails for the
            // sampler and passes for the node.
            if (!inRange(channel.sampler, animation.samplers.size()))
                return badIndex(owner, "sampler", channel.sampler);
            if (!noneOrInRange(channel.target_node, nodeCount))
                return badIndex(owner, "target node", channel.target_node);
        }
        // Input and output accessors are both required, so -1 fails. Their data is not checked
        // here.
        for (const tinygltf::AnimationSampler& sampler : animation.samplers)
            for (int accessor : {sampler.input, sampler.output})
                if (!inRange(accessor, document.accessors.size()))
                    return badIndex(owner, "accessor", accessor);
    }
    return {};
}

GltfProblem checkPrimitive(const tinygltf::Model& document, const tinygltf::Primitive& primitive) {
    // -1 means the mode is unset.
    if (primitive.mode != -1 &&
        (primitive.mode < TINYGLTF_MODE_POINTS || primitive.mode > TINYGLTF_MODE_TRIANGLE_FAN))
        return "draw mode " + std::to_string(primitive.mode) + " is not a glTF mode";
    // Starts at the maximum so that the min below gives the smallest count of the uploaded
    // attributes. If none is present, it stays at the maximum.
    uint64_t vertexCount = std::numeric_limits<uint64_t>::max(); // of the uploaded attributes
    // Only attributes named in kVertexAttributes are checked; others are left as they are.
    for (const VertexAttribute& attribute : kVertexAttributes) {
        const auto found = primitive.attributes.find(attribute.name);
        if (found == primitive.attributes.end()) continue;
        const std::string label = attribute.name;
        const tinygltf::Accessor* accessor = accessorOf(document, found->second);
        if (!accessor) return badIndex(label, "accessor", found->second);
        const int components = componentCount(accessor->type);
        const size_t size = componentSize(accessor->componentType);
        if (components == 0) return label + " is not a VEC2, VEC3 or VEC4";
        if (size == 0)
            return label + " has the unknown component type " + std::to_string(accessor->componentType);
        if (attribute.integer && accessor->componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
            return label + " holds floats where integers are read";
        // The element size is components times component size: VEC3 of FLOAT is 3 × 4 = 12 bytes.
        if (GltfProblem problem = checkElements(document, *accessor, size_t(components) * size, label))
            return problem;
        vertexCount = std::min<uint64_t>(vertexCount, accessor->count);
    }
    // Any index from 0 up counts as present, and checkIndices then confirms that it names an
    // accessor.
    if (primitive.indices >= 0) return checkIndices(document, primitive, vertexCount);
    // Without indices the draw takes its count from the first attribute by name,
    // which need not be one that is uploaded.
    if (primitive.attributes.empty()) return {};
    const auto& [firstName, firstIndex] = *primitive.attributes.begin();
    const tinygltf::Accessor* first = accessorOf(document, firstIndex);
    if (!first) return badIndex(firstName, "accessor", firstIndex);
    // Example: a first attribute of 10 elements with uploaded attributes of 8 is refused. With no
    // uploaded attribute, any count passes.
    if (first->count > vertexCount)
        return "it draws " + str(first->count) + " vertices where its attributes hold " + str(vertexCount);
    return {};
}

} // namespace beatline
