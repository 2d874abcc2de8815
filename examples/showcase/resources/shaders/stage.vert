#version 330

// The 3D parts: glTF vertices at the player's fixed locations. Nodes tagged 3 are
// skinned here, with the joint matrices the player keeps in "MatricesBlock".
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;
layout(location = 3) in uvec4 joints;
layout(location = 4) in vec4 weights;

layout(std140) uniform MatricesBlock {
    mat4 jointMatrices[100];
};

uniform mat4 uModelViewProjMatrix;
uniform mat4 uModelViewMatrix;
uniform mat4 uModelMatrix;
uniform mat4 uNormalMatrix;
uniform mat4 uLightMVPMatrix;
uniform int uTag;

out vec3 vWorld;
out vec3 vNormal;
out vec3 vView;
out vec3 vViewNormal;
out vec2 vTexcoord;
out vec4 vLight;
out vec3 vEye;

void main() {
    vec3 p = position;
    // Tag 2 is the glow shell: the same mesh again, pushed out along its normals.
    if (uTag == 2)
        p += normal * 0.12;
    if (uTag == 3) {
        mat4 skin = weights.x * jointMatrices[joints.x] + weights.y * jointMatrices[joints.y] +
                    weights.z * jointMatrices[joints.z] + weights.w * jointMatrices[joints.w];
        p = (skin * vec4(p, 1.0)).xyz;
    }
    vWorld = (uModelMatrix * vec4(p, 1.0)).xyz;
    vNormal = mat3(uNormalMatrix) * normal;
    vView = (uModelViewMatrix * vec4(p, 1.0)).xyz;
    vViewNormal = mat3(uModelViewMatrix) * normal;
    vTexcoord = texcoord;
    vLight = uLightMVPMatrix * vec4(p, 1.0);
    // The eye in world space, for the highlight: the inverse view's translation.
    vEye = inverse(uModelViewMatrix * inverse(uModelMatrix))[3].xyz;
    gl_Position = uModelViewProjMatrix * vec4(p, 1.0);
}
