// Colour and noise helpers shared by the showcase's effects through
// #include "resources/shaders/palette.frag". Written in the subset of GLSL that
// compiles both on its own (as a tiny program that is never drawn) and inside a
// "#version 150" shader; includers define PALETTE_INCLUDED to drop the main below.

vec3 palette(float t, float hue) {
    return 0.5 + 0.5 * cos(6.28318 * (vec3(1.0, 1.0, 1.0) * t + vec3(0.0, 0.33, 0.67) + hue));
}

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

mat2 rotation(float angle) {
    float c = cos(angle);
    float s = sin(angle);
    return mat2(c, -s, s, c);
}

#ifndef PALETTE_INCLUDED
void main() {
    gl_FragColor = vec4(palette(0.0, 0.0), 1.0);
}
#endif
