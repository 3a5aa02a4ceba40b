#version 300 es
// A bolt's strip: each point carries the bolt's colour and its flash.
precision highp float;
in vec4 vertex;
in vec4 colour;
uniform mat4 worldViewProj;
out vec4 tint;
void main()
{
  gl_Position = worldViewProj * vertex;
  tint = colour;
}
