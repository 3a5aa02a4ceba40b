#version 100
// A slice's light: nothing outside the light's frustum (its cone for round
// lights) or behind what the depth map holds nearer the light; otherwise
// the colour times the attenuation 1 / (c + l d + q d^2) within the range,
// a fortieth of it per slice, added to the picture.
precision highp float;
uniform sampler2D depthMap;
uniform vec3 uLightPosition;
uniform float uLightFarClipDistance;
uniform vec4 uAttenuation;
uniform vec4 uLightColor;
varying vec3 worldPos;
varying vec4 texCoord;
void main()
{
  if (texCoord.w <= 0.0) discard;
  vec2 uv = texCoord.xy / texCoord.w;
  if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) discard;
#ifdef LIGHTSHAFT_CONE
  if (length(uv - vec2(0.5)) > 0.5) discard;
#endif
  float d = length(worldPos - uLightPosition);
  if (d / uLightFarClipDistance > texture2D(depthMap, uv).r + 0.001) discard;
  if (d > uAttenuation.x) discard;
  float a = 1.0 / (uAttenuation.y + uAttenuation.z * d + uAttenuation.w * d * d);
  gl_FragColor = vec4(uLightColor.rgb * min(a, 1.0) / 40.0, 1.0);
}
