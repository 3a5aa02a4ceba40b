#version 300 es
// Shadow receivers: the point in each shadow texture's light space, the
// viewer's depth the shadows fade by, and the alpha texture's coordinates.
precision highp float;
in vec4 vertex;
in vec4 uv0;
uniform mat4 world;
uniform mat4 worldViewProj;
uniform mat4 texViewProj[SHADOW_MAPS];
out vec4 lightSpace[SHADOW_MAPS];
out float viewDepth;
out vec2 uv;
void main()
{
  vec4 w = world * vertex;
  gl_Position = worldViewProj * vertex;
  viewDepth = gl_Position.w;
  for (int i = 0; i < SHADOW_MAPS; i++) lightSpace[i] = texViewProj[i] * w;
  uv = uv0.xy;
}
