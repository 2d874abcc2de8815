#version 330

// The 3D stage: glTF vertices at the player's fixed locations.
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;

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
    // Tag 2 is the glow shell: the same mesh again, pushed out along its normals.
    vec3 p = uTag == 2 ? position + normal * 0.12 : position;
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
