#version 150

// The Beatline emblem (unit 0) revealed from the centre, with the waveform of the
// music drawn across it.
uniform float beat;
uniform vec2 resolution;
uniform sampler2D tex;
uniform sampler2D sound_texture;
uniform float reveal;
uniform float scale;

out vec4 fragColor;

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * resolution) / resolution.y;
    vec2 uv = p / scale + 0.5;
    float ink = 0.0;
    if (all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0))))
        ink = 1.0 - texture(tex, vec2(uv.x, 1.0 - uv.y)).r;
    float shown = smoothstep(reveal, reveal - 0.05, length(p));
    float wave = texture(sound_texture, vec2(gl_FragCoord.x / resolution.x, 0.75)).r - 0.5;
    float line = smoothstep(0.006, 0.0, abs(p.y - wave * 0.4)) * shown;
    vec3 colour = vec3(1.0, 0.85, 0.2) * ink + vec3(0.3, 0.9, 1.0) * line;
    fragColor = vec4(colour, max(ink * shown, line));
}
