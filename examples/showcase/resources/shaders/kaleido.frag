#version 150

// Folds the picture of its input effect (unit 0) into mirrored wedges.
uniform float beat;
uniform vec2 resolution;
uniform sampler2D tex;
uniform float segments;
uniform float spin;
uniform float opacity;

out vec4 fragColor;

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * resolution) / resolution.y;
    float wedge = 6.28318 / max(segments, 1.0);
    float angle = atan(p.y, p.x) + spin;
    angle = abs(mod(angle, wedge) - 0.5 * wedge);
    vec2 folded = vec2(cos(angle), sin(angle)) * length(p);
    vec2 uv = folded * vec2(resolution.y / resolution.x, 1.0) + 0.5;
    vec3 colour = texture(tex, uv).rgb;
    float vignette = smoothstep(0.9, 0.2, length(p));
    fragColor = vec4(colour * vignette, opacity);
}
