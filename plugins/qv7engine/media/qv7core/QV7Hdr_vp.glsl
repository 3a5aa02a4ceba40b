#version 100
// The HDR passes' quad: corners already in device coordinates.
precision highp float;
attribute vec4 vertex;
attribute vec2 uv0;
uniform mat4 worldViewProj;
varying vec2 uv;
void main()
{
  gl_Position = worldViewProj * vertex;
  uv = uv0;
}
