#version 150
// The loading screen: the logo fills with yellow from the bottom during the first
// half of loading and drains again in the second. Written in the common fragment
// shader style; the defines map its names onto the player's uniforms.
#define mainImage main
#define iResolution resolution
#define iTime beat
#define fragCoord gl_FragCoord.xy
#define iChannel0 tex
#define iMouse vec2(0.0, 0.0)

out vec4 fragColor;

uniform int sound;
uniform float beat;
uniform float read;
uniform float total;
uniform sampler2D tex;
uniform vec2 resolution;

void mainImage() {
    vec2 uv = fragCoord / iResolution.xy;
    // Square logo in the middle, whatever the window's aspect.
    uv.x = (uv.x - 0.5) * (iResolution.x / iResolution.y) + 0.5;
    fragColor = vec4(0.0, 0.0, 0.0, 1.0);

    // Nothing to read shows the empty logo, without relying on how 0 / 0 compares.
    float progress = total > 0.0 ? read / total : 1.0;
    float p = progress <= 0.5 ? 2.0 * progress : 2.0 * (1.0 - progress);

    if (uv.x < 0.0 || uv.x > 1.0) return;
    // The image's first row is its top.
    bool ink = texture(iChannel0, vec2(uv.x, 1.0 - uv.y)).r < 0.5;
    if (!ink) return;
    if (uv.y < p) {
        uv.y += 0.02 * sin(10.0 * uv.x); // a wave along the fill line
        fragColor = uv.y < p - 0.2 ? vec4(1.0, 1.0, 0.0, 1.0) : vec4(1.0);
    } else {
        fragColor = vec4(0.5, 0.5, 0.5, 1.0);
    }
}
