#version 150

// The post effect: its input effect (drawn first, into a texture on unit 0) with a
// colour split and a vignette, both driven by tracks, and the music's spectrum as bars
// along the bottom. The sound texture is on unit 16: row 0 (t = 0.25) the spectrum,
// row 1 (t = 0.75) the waveform, 1024 texels across.
uniform vec2 resolution;
uniform sampler2D tex;
uniform sampler2D sound_texture;
uniform float split;
uniform float vignette;

out vec4 fragColor;

void main() {
    vec2 uv = gl_FragCoord.xy / resolution;
    vec2 offset = (uv - 0.5) * split;
    vec3 colour = vec3(texture(tex, uv + offset).r, texture(tex, uv).g, texture(tex, uv - offset).b);
    float edge = smoothstep(0.9, 0.2, length(uv - 0.5) * vignette);
    float level = texture(sound_texture, vec2(floor(uv.x * 64.0) / 64.0 * 0.5, 0.25)).r;
    float bar = step(uv.y, level * 0.25) * 0.6;
    fragColor = vec4(colour * edge + vec3(0.3, 0.6, 1.0) * bar, 1.0);
}
