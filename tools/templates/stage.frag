#version 330

// The scene is drawn twice: first from the light into the shadow map
// (uIsShadowRenderPass 1, only depth counts), then from the camera.
uniform vec4 uBaseColorFactor;
uniform sampler2D uShadowMapTexture;
uniform int uIsShadowRenderPass;
uniform float ldX;
uniform float ldY;
uniform float ldZ;
uniform float ldD;

in vec3 vNormal;
in vec4 vLight;

out vec4 fragColor;

// The light camera is orthographic, 2 * ldD wide and high, its depth running linearly from
// its near plane at 0.01 to its far plane at 1000: one world unit is 1 / 999.99 of the
// shadow map's depth range.
const float kLightDepthRange = 1000.0 - 0.01;

// How far behind the shadow map's depth a point must lie to be in shadow, in depth units:
// a texel's width in world units (2 * ldD / the map's side: 0.003 at ldD 12 and 8192
// texels), more where the light grazes the surface, so a surface never shadows itself and
// a shadow still starts right under its caster.
float shadowBias(vec3 normal, vec3 toLight) {
    float texel = 2.0 * ldD / float(textureSize(uShadowMapTexture, 0).x);
    float cosine = clamp(dot(normal, toLight), 0.05, 1.0);
    float slope = sqrt(1.0 - cosine * cosine) / cosine; // depth change per unit of surface
    return texel * (1.0 + 2.0 * min(slope, 10.0)) / kLightDepthRange;
}

void main() {
    if (uIsShadowRenderPass == 1) {
        fragColor = vec4(1.0);
        return;
    }
    vec3 normal = normalize(vNormal);
    vec3 toLight = normalize(vec3(ldX, ldY, ldZ));
    vec3 shadowCoord = vLight.xyz / vLight.w * 0.5 + 0.5;
    float lit = 1.0;
    if (all(greaterThanEqual(shadowCoord, vec3(0.0))) && all(lessThanEqual(shadowCoord, vec3(1.0))))
        lit = step(shadowCoord.z - shadowBias(normal, toLight), texture(uShadowMapTexture, shadowCoord.xy).r);
    float diffuse = max(dot(normal, toLight), 0.0) * lit;
    fragColor = vec4(uBaseColorFactor.rgb * (0.25 + 0.75 * diffuse), 1.0);
}
