#version 100
// Lit per vertex by the first three lights: ambient plus Lambert diffuse,
// each light scaled by its power, its attenuation within its range and,
// for a spot light, its cone.
precision mediump float;
attribute vec4 vertex;
attribute vec3 normal;
uniform mat4 worldViewProj;
uniform mat4 world;
uniform mat4 worldIT;
uniform vec4 lightPosition[3];
uniform vec4 lightDiffuse[3];
uniform vec4 lightAttenuation[3];
uniform vec4 lightDirection[3];
uniform vec4 spotParams[3];
uniform vec4 ambient;
uniform vec4 surfaceDiffuse;
varying vec4 colour;
void main()
{
  gl_Position = worldViewProj * vertex;
  vec3 n = normalize((worldIT * vec4(normal, 0.0)).xyz);
  vec3 p = (world * vertex).xyz;
  vec3 lit = vec3(0.0);
  for (int i = 0; i < 3; i++) {
    // A directional light's position is its reversed direction, w = 0.
    vec3 toLight = lightPosition[i].xyz - p * lightPosition[i].w;
    float d = length(toLight);
    vec3 l = toLight / max(d, 0.000001);
    float factor = max(dot(n, l), 0.0);
    if (lightPosition[i].w != 0.0) {
      vec4 a = lightAttenuation[i];
      factor *= d > a.x ? 0.0 : 1.0 / (a.y + a.z * d + a.w * d * d);
    }
    // Lights that are not spots have the parameters (1, 0, 0, 1).
    vec4 s = spotParams[i];
    if (s.x != 1.0 || s.y != 0.0) {
      float rho = dot(-l, normalize(lightDirection[i].xyz));
      factor *= pow(clamp((rho - s.y) / max(s.x - s.y, 0.000001), 0.0, 1.0), s.z);
    }
    lit += lightDiffuse[i].rgb * factor;
  }
  colour = ambient + surfaceDiffuse * vec4(lit, 0.0);
  colour.a = surfaceDiffuse.a;
}
