#version 100
// A slice: its world position and where the light's depth map sees it.
precision highp float;
attribute vec4 vertex;
uniform mat4 worldViewProj;
uniform mat4 world;
uniform mat4 uTexViewProj;
varying vec3 worldPos;
varying vec4 texCoord;
void main()
{
  gl_Position = worldViewProj * vertex;
  vec4 w = world * vertex;
  worldPos = w.xyz;
  texCoord = uTexViewProj * w;
}
