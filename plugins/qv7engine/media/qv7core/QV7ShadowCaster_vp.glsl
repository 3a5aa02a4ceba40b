#version 300 es
// Shadow casters: the depth the light sees, and the coordinates an alpha
// texture is read at.
precision highp float;
in vec4 vertex;
in vec4 uv0;
uniform mat4 worldViewProj;
out vec2 depthZW;
out vec2 uv;
void main()
{
  gl_Position = worldViewProj * vertex;
  depthZW = gl_Position.zw;
  uv = uv0.xy;
}
