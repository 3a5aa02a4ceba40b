#version 300 es
precision highp float;
in vec4 vertex;
in vec4 uv0;
uniform mat4 worldViewProj;
out vec2 uv;
void main()
{
  gl_Position = worldViewProj * vertex;
  uv = uv0.xy;
}
