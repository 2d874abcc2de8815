// Helpers shared through #include "resources/shaders/colours.frag". This file is a
// program of its own too, so it must compile alone: its main() is only there when the
// includer has not defined COLOURS_INCLUDED. It has no #version line, which must come
// first in the includer, so it is written in GLSL that compiles both ways.

vec3 palette(float t) {
    return 0.5 + 0.5 * cos(6.28318 * (t + vec3(0.0, 0.33, 0.67)));
}

#ifndef COLOURS_INCLUDED
void main() {
    gl_FragColor = vec4(palette(0.0), 1.0);
}
#endif
