#version 100
// The depth map's objects: their world positions.
precision highp float;
attribute vec4 vertex;
uniform mat4 worldViewProj;
uniform mat4 world;
varying vec3 worldPos;
void main()
{
  gl_Position = worldViewProj * vertex;
  worldPos = (world * vertex).xyz;
}
