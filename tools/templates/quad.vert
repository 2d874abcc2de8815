#version 150

// The full-screen quad every 2D effect draws: the player feeds "vp".
in vec3 vp;

void main() {
    gl_Position = vec4(vp, 1.0);
}
