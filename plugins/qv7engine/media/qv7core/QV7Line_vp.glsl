#version 300 es
// Line vertices: the position alone counts.
precision highp float;
in vec4 vertex;
uniform mat4 worldViewProj;
void main()
{
  gl_Position = worldViewProj * vertex;
}
