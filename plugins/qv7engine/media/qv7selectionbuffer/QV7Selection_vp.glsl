#version 300 es
// Selection renders: the position, the point size a points pass asks for
// and, with SLICE, the world position the slice plane is tested at.
precision highp float;
in vec4 vertex;
uniform mat4 worldViewProj;
uniform vec4 pointParams;
#ifdef SLICE
uniform mat4 world;
out vec3 worldPosition;
#endif
void main()
{
  gl_Position = worldViewProj * vertex;
  gl_PointSize = pointParams.x;
#ifdef SLICE
  worldPosition = (world * vertex).xyz;
#endif
}
