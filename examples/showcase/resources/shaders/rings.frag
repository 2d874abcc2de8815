#version 150
#define PALETTE_INCLUDED
#include "resources/shaders/palette.frag"

// Concentric rings that pulse on every beat; drawn into a framebuffer and folded
// by the kaleidoscope.
uniform float beat;
uniform vec2 resolution;
uniform int sound;
uniform float zoom;
uniform float twist;

out vec4 fragColor;

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * resolution) / resolution.y;
    p += vec2(0.35 * sin(beat * 0.37), 0.25 * cos(beat * 0.23)); // off-centre, so the fold shows
    p = rotation(twist * length(p)) * p;
    float pulse = exp(-4.0 * fract(beat));
    float r = length(p) * zoom;
    float rings = smoothstep(0.35, 0.5, abs(sin(r * 12.0 - beat * 3.14159)));
    float spokes = smoothstep(0.6, 1.0, abs(sin(atan(p.y, p.x) * 6.0 + beat)));
    float loud = float(sound) / 32767.0;
    vec3 colour = palette(r * 0.5 + beat * 0.1, 0.1) * rings * (0.6 + 0.8 * pulse + loud);
    colour += palette(r + 0.5, 0.6) * spokes * 0.3;
    fragColor = vec4(colour, 1.0);
}
