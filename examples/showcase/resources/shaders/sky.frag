#version 150
#define PALETTE_INCLUDED
#include "resources/shaders/palette.frag"

// Background: a slow colour field with the music's spectrum rising from the floor.
uniform float beat;
uniform vec2 resolution;
uniform sampler2D sound_texture;
uniform int sound;
uniform float hue;
uniform float brightness;
uniform float bars;

out vec4 fragColor;

void main() {
    vec2 uv = gl_FragCoord.xy / resolution;
    vec2 p = (gl_FragCoord.xy - 0.5 * resolution) / resolution.y;
    float field = sin(p.x * 3.0 + beat * 0.25) + sin(p.y * 4.0 - beat * 0.18) + sin(length(p) * 6.0 - beat * 0.5);
    vec3 colour = palette(field * 0.15 + uv.y * 0.3, hue) * (0.25 + 0.15 * float(sound) / 32767.0);

    float level = texture(sound_texture, vec2(uv.x * 0.5, 0.25)).r;
    float bar = step(uv.y, level * 0.6) * step(0.2, fract(uv.x * 64.0));
    colour += bars * bar * palette(uv.x + beat * 0.05, hue + 0.3) * (0.4 + 0.6 * uv.y / max(level * 0.6, 0.01));

    fragColor = vec4(colour * brightness, 1.0);
}
