#version 300 es
// The picker's full-target quad.
precision highp float;
in vec4 vertex;
uniform mat4 worldViewProj;
void main()
{
  gl_Position = worldViewProj * vertex;
}
