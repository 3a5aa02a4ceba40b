#version 300 es
// The dome is centred on the camera: its object position is the view
// direction.
precision highp float;
in vec4 vertex;
uniform mat4 worldViewProj;
out vec3 direction;
void main()
{
  gl_Position = worldViewProj * vertex;
  direction = vertex.xyz;
}
