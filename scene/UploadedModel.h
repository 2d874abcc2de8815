#pragma once

#include "render/GlObject.h"
#include "render/UploadedTexture.h"

#include <cstdint>
#include <vector>

namespace beatline {

class Model;

// The vertex arrays of one glTF mesh: primitive k of the mesh is vaos[first + k].
struct MeshVaoRange {
    int32_t first = 0;
    int32_t count = 0; // the mesh's number of primitives
};

// The GL side of one Model, made by uploadModel and dying with the production's GL side.
// Entry i of image_textures belongs to glTF image i and is empty when that image has no
// pixels; one GL buffer per glTF buffer, in order, for the vertex attributes; the indices
// apart, one GL buffer per glTF buffer view that primitives take indices from (WebGL lets a
// buffer serve as vertices or as indices, never both); one VAO per primitive, mesh after
// mesh; `drawable` says per VAO whether its primitive's data passed the checks (a
// primitive that did not is never drawn). joint_buffer holds the joint matrices of a
// skinned model for the block "MatricesBlock"; 0 without a skin.
struct UploadedModel {
    std::vector<UploadedTexture> image_textures;
    std::vector<GlBuffer> buffers;
    std::vector<GlBuffer> index_buffers;       // per glTF buffer view; 0 for views no indices come from
    std::vector<MeshVaoRange> mesh_vao_ranges; // one per glTF mesh
    std::vector<GlVertexArray> vaos;
    std::vector<bool> drawable;
    GlBuffer joint_buffer;
};

// Makes the image textures, the GL buffers and the vertex arrays of `model`'s document,
// with the attributes at the locations of kVertexAttributes, and logs "Number of VAOs: N"
// on the standard log; then builds the model's animation state (loadAnimations) and, for
// a skinned model, its joint buffer of 6400 bytes on uniform binding point 0. Without a
// GL context it makes nothing and leaves the model as it is.
UploadedModel uploadModel(Model& model);

// Sets the current context's generic value of each integer attribute of kVertexAttributes
// (the joints) to integer zeros: a mesh without joints leaves its array disabled, and WebGL2
// draws only when the generic value has the type the shader declares. Once per context.
void setIntegerAttributeDefaults();

} // namespace beatline
