#version 150

// Helpers shared through #include "resources/shaders/colours.frag". This file is a
// program of its own too, so it must compile alone: its main() is only there when the
// includer has not defined COLOURS_INCLUDED.

vec3 palette(float t) {
    return 0.5 + 0.5 * cos(6.28318 * (t + vec3(0.0, 0.33, 0.67)));
}

#ifndef COLOURS_INCLUDED
out vec4 fragColor;

void main() {
    fragColor = vec4(palette(0.0), 1.0);
}
#endif
