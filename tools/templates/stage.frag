#version 330

// The scene is drawn twice: first from the light into the shadow map
// (uIsShadowRenderPass 1, only depth counts), then from the camera.
uniform vec4 uBaseColorFactor;
uniform sampler2D uShadowMapTexture;
uniform int uIsShadowRenderPass;
uniform float ldX;
uniform float ldY;
uniform float ldZ;

in vec3 vNormal;
in vec4 vLight;

out vec4 fragColor;

void main() {
    if (uIsShadowRenderPass == 1) {
        fragColor = vec4(1.0);
        return;
    }
    vec3 shadowCoord = vLight.xyz / vLight.w * 0.5 + 0.5;
    float lit = 1.0;
    if (all(greaterThanEqual(shadowCoord, vec3(0.0))) && all(lessThanEqual(shadowCoord, vec3(1.0))))
        lit = step(shadowCoord.z - 0.002, texture(uShadowMapTexture, shadowCoord.xy).r);
    float diffuse = max(dot(normalize(vNormal), normalize(vec3(ldX, ldY, ldZ))), 0.0) * lit;
    fragColor = vec4(uBaseColorFactor.rgb * (0.25 + 0.75 * diffuse), 1.0);
}
