#version 330

// The 3D stage: base colour x texture, one directional light from where the light
// camera stands, its shadow map filtered over a small disc, a distance haze into the
// sky. Tag 1 glows on its own (the orbs), tag 2 is the see-through rim of the glow pass,
// tag 3 (skinned, without normals in its file) is shaded by its faces.
uniform vec4 uBaseColorFactor;
uniform sampler2D uBaseColorTexture;
uniform sampler2D uShadowMapTexture;
uniform float uRougnessFactor;
uniform int uIsShadowRenderPass;
uniform int uTag;
uniform float beat;
uniform int sound;
uniform float ldX;
uniform float ldY;
uniform float ldZ;
uniform float glow;
uniform float fade;

in vec3 vWorld;
in vec3 vNormal;
in vec3 vView;
in vec3 vViewNormal;
in vec2 vTexcoord;
in vec4 vLight;
in vec3 vEye;

out vec4 fragColor;

float sunlight(vec3 normal, vec3 toLight) {
    vec3 shadowCoord = vLight.xyz / vLight.w * 0.5 + 0.5;
    if (any(lessThan(shadowCoord, vec3(0.0))) || any(greaterThan(shadowCoord, vec3(1.0))))
        return 1.0;
    // The slope-scaled bias keeps grazing surfaces from shadowing themselves.
    float bias = 0.0004 + 0.0016 * (1.0 - max(dot(normal, toLight), 0.0));
    vec2 texel = 2.5 / vec2(textureSize(uShadowMapTexture, 0));
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            lit += step(shadowCoord.z - bias, texture(uShadowMapTexture, shadowCoord.xy + vec2(x, y) * texel).r);
    return lit / 9.0;
}

void main() {
    if (uIsShadowRenderPass == 1) {
        fragColor = vec4(1.0); // only depth counts here
        return;
    }
    float loudness = float(sound) / 32767.0;
    vec4 base = uBaseColorFactor * texture(uBaseColorTexture, vTexcoord);

    if (uTag == 1) {
        fragColor = vec4(base.rgb * (1.4 + 1.2 * loudness) * fade, 1.0);
        return;
    }
    if (uTag == 2) {
        float rim = 1.0 - abs(dot(normalize(-vView), normalize(vViewNormal)));
        float alpha = pow(rim, 2.5) * glow * (0.6 + 0.8 * loudness);
        fragColor = vec4(vec3(1.0, 0.85, 0.55) * fade, clamp(alpha, 0.0, 1.0));
        return;
    }

    vec3 normal = uTag == 3 ? normalize(cross(dFdx(vWorld), dFdy(vWorld))) : normalize(vNormal);
    vec3 toLight = normalize(vec3(ldX, ldY, ldZ));
    float diffuse = max(dot(normal, toLight), 0.0) * sunlight(normal, toLight);
    vec3 halfway = normalize(toLight + normalize(vEye - vWorld));
    float shine = (1.0 - uRougnessFactor) * pow(max(dot(normal, halfway), 0.0), 40.0) * diffuse;
    vec3 sky = vec3(0.10, 0.12, 0.20);
    vec3 colour = base.rgb * (sky * 1.6 + vec3(1.0, 0.95, 0.85) * diffuse * 1.1) + shine;
    float haze = smoothstep(24.0, 44.0, length(vView));
    fragColor = vec4(mix(colour, sky, haze) * fade, 1.0);
}
