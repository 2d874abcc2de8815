#version 150
#define COLOURS_INCLUDED
#include "resources/shaders/colours.frag"

// Rings that jump on every beat and swell with the music. "beat", "resolution" and
// "sound" are standard uniforms: the player sets them on every draw.
uniform float beat;
uniform vec2 resolution;
uniform int sound;   // loudness, 0 to 32767
uniform float speed; // its "default_val": an input effect gets no track values

out vec4 fragColor;

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * resolution) / resolution.y;
    float r = length(p);
    float kick = exp(-5.0 * fract(beat));
    float loud = float(sound) / 32767.0;
    float rings = smoothstep(0.3, 0.5, abs(sin(r * 18.0 - beat * speed)));
    vec3 colour = palette(r + beat * 0.05) * rings * (0.4 + 0.8 * kick + loud);
    fragColor = vec4(colour, 1.0);
}
