#version 330

// glTF vertices arrive at fixed locations: 0 position, 1 normal, 2 texcoord,
// 3 joints, 4 weights. The player sets the matrices for each node.
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;

uniform mat4 uModelViewProjMatrix;
uniform mat4 uNormalMatrix;
uniform mat4 uLightMVPMatrix;

out vec3 vNormal;
out vec4 vLight;

// A skinned figure: its joint matrices, and the tag its skinned nodes carry in the glTF
// (the template's own model has none, so nothing here is skinned).
layout(location = 3) in uvec4 joints;
layout(location = 4) in vec4 weights;
layout(std140) uniform MatricesBlock { mat4 jointMatrices[100]; };
uniform int uTag;

void main() {
    vec4 p = vec4(position, 1.0);
    vec3 n = normal;
    if (uTag == 3) { // the skinned nodes
        mat4 skin = weights.x * jointMatrices[joints.x] + weights.y * jointMatrices[joints.y] +
                    weights.z * jointMatrices[joints.z] + weights.w * jointMatrices[joints.w];
        p = skin * p;
        n = mat3(skin) * n;
    }
    vNormal = mat3(uNormalMatrix) * n;
    vLight = uLightMVPMatrix * p;
    gl_Position = uModelViewProjMatrix * p;
}
