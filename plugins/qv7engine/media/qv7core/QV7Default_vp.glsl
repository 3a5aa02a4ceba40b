#version 100
// Lit by the first light: ambient plus Lambert diffuse, per vertex.
precision mediump float;
attribute vec4 vertex;
attribute vec3 normal;
uniform mat4 worldViewProj;
uniform mat4 world;
uniform mat4 worldIT;
uniform vec4 lightPosition;
uniform vec4 lightDiffuse;
uniform vec4 ambient;
uniform vec4 surfaceDiffuse;
varying vec4 colour;
void main()
{
  gl_Position = worldViewProj * vertex;
  vec3 n = normalize((worldIT * vec4(normal, 0.0)).xyz);
  vec3 p = (world * vertex).xyz;
  vec3 l = normalize(lightPosition.xyz - p * lightPosition.w);
  colour = ambient + surfaceDiffuse * lightDiffuse * max(dot(n, l), 0.0);
  colour.a = surfaceDiffuse.a;
}
