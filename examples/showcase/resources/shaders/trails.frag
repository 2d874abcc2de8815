#version 150
#define PALETTE_INCLUDED
#include "resources/shaders/palette.frag"

// A feedback effect: unit 0 holds the screen as captured after this effect was last
// drawn, so every frame fades the old picture a little and adds three orbiting sparks.
uniform float beat;
uniform vec2 resolution;
uniform sampler2D tex;
uniform float decay;
uniform float radius;

out vec4 fragColor;

void main() {
    vec2 uv = gl_FragCoord.xy / resolution;
    vec2 p = (gl_FragCoord.xy - 0.5 * resolution) / resolution.y;
    vec2 drift = (uv - 0.5) * 0.995 + 0.5; // zooms the old picture in slightly
    vec3 colour = texture(tex, drift).rgb * decay;
    for (int i = 0; i < 3; ++i) {
        float phase = beat * 0.75 + float(i) * 2.0944;
        vec2 spark = radius * vec2(cos(phase), sin(phase * 1.3));
        colour += palette(float(i) / 3.0 + beat * 0.05, 0.2) * 0.0006 / max(dot(p - spark, p - spark), 0.0002);
    }
    fragColor = vec4(min(colour, vec3(1.0)), 1.0);
}
