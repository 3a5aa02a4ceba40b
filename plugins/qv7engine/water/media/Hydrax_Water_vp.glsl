#version 300 es
precision highp float;
in vec4 vertex;
in vec3 normal;
uniform mat4 worldViewProj;
uniform mat4 world;
out vec3 worldPosition;
out vec3 worldNormal;
out vec4 projected;
void main()
{
  gl_Position = worldViewProj * vertex;
  projected = gl_Position;
  worldPosition = (world * vertex).xyz;
  worldNormal = mat3(world) * normal;
}
