#version 150

// Its text texture (unit 0) over what is on screen, centred, a fifth of the screen
// tall. The text comes from the track named like the text texture.
uniform vec2 resolution;
uniform sampler2D tex;
uniform float opacity;

out vec4 fragColor;

void main() {
    vec2 texels = vec2(textureSize(tex, 0));
    vec2 extent = vec2(texels.x / texels.y, 1.0) * 0.2;
    vec2 p = (gl_FragCoord.xy - 0.5 * resolution) / resolution.y;
    vec2 uv = p / extent + 0.5;
    float inside = step(0.0, uv.x) * step(uv.x, 1.0) * step(0.0, uv.y) * step(uv.y, 1.0);
    float alpha = texture(tex, vec2(uv.x, 1.0 - uv.y)).a * inside;
    fragColor = vec4(vec3(1.0, 0.95, 0.85), alpha * opacity);
}
