#version 150

// Shows the picture of its input effect (unit 0) over what was drawn before.
uniform vec2 resolution;
uniform sampler2D tex;
uniform float opacity;

out vec4 fragColor;

void main() {
    vec3 colour = texture(tex, gl_FragCoord.xy / resolution).rgb;
    float light = max(colour.r, max(colour.g, colour.b));
    fragColor = vec4(colour, opacity * smoothstep(0.02, 0.2, light));
}
