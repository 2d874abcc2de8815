#version 150

// Black over everything, as opaque as the "fade" track says.
uniform float fade;

out vec4 fragColor;

void main() {
    fragColor = vec4(0.0, 0.0, 0.0, fade);
}
