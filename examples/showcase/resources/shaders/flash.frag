#version 150

// A white burst that expands from the centre and fades: one hit of the "burst" group.
uniform vec2 resolution;
uniform float size;
uniform float strength;

out vec4 fragColor;

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * resolution) / resolution.y;
    float ring = smoothstep(0.05, 0.0, abs(length(p) - size));
    fragColor = vec4(vec3(1.0), clamp(strength * (ring + 0.25), 0.0, 1.0));
}
