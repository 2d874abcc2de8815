#version 150

// Its font texture (unit 0) over what was drawn before: warm white text with a soft
// dark shadow, so it reads over any background. The texture is placed with its centre
// at ("pos_x", "pos_y") and is "size" tall, both in screen heights from the middle, and
// keeps its own aspect.
uniform vec2 resolution;
uniform sampler2D tex;
uniform float pos_x;
uniform float pos_y;
uniform float size;
uniform float opacity;

out vec4 fragColor;

// Coverage of the text at uv (0 to 1 across the texture, y upwards); the texture's first
// row is the top of the text.
float coverage(vec2 uv) {
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))))
        return 0.0;
    return texture(tex, vec2(uv.x, 1.0 - uv.y)).a;
}

void main() {
    vec2 texels = vec2(textureSize(tex, 0));
    vec2 extent = vec2(texels.x / texels.y, 1.0) * size;
    vec2 p = (gl_FragCoord.xy - 0.5 * resolution) / resolution.y;
    vec2 uv = (p - vec2(pos_x, pos_y)) / extent + 0.5;
    float text = coverage(uv);
    float shadow = coverage(uv + vec2(-2.0, 2.0) / texels);
    vec3 colour = vec3(1.0, 0.95, 0.85) * text;
    float alpha = max(text, 0.7 * shadow);
    // Straight colour for the run-wide blending: the shadow part is black.
    fragColor = vec4(alpha > 0.0 ? colour / alpha : vec3(0.0), alpha * opacity);
}
