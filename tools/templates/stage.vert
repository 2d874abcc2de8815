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

void main() {
    vNormal = mat3(uNormalMatrix) * normal;
    vLight = uLightMVPMatrix * vec4(position, 1.0);
    gl_Position = uModelViewProjMatrix * vec4(position, 1.0);
}
