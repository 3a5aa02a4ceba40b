#version 300 es
// Cascaded shadow receivers: the point in the first cascade's light space
// (the others are reached from it), the viewer's depth the shadows fade
// by, and the alpha texture's coordinates.
precision highp float;
in vec4 vertex;
in vec4 uv0;
uniform mat4 world;
uniform mat4 worldViewProj;
uniform mat4 texViewProj;
out vec4 lightSpace;
out float viewDepth;
out vec2 uv;
void main()
{
  gl_Position = worldViewProj * vertex;
  viewDepth = gl_Position.w;
  lightSpace = texViewProj * (world * vertex);
  uv = uv0.xy;
}
