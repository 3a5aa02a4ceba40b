#version 300 es
// The moon's disc, lit from the side the phase gives: phase -1 new, 0
// full, towards 1 new again.
precision highp float;
in vec2 uv;
out vec4 fragColour;
uniform sampler2D moonTexture;
uniform float phase;
void main()
{
  vec2 p = uv * 2.0 - 1.0;
  float r2 = dot(p, p);
  if (r2 > 1.0) discard;
  float z = sqrt(1.0 - r2);
  float a = 3.14159265 * phase;
  vec3 light = vec3(sin(a), 0.0, cos(a));
  float lit = clamp(dot(vec3(p, z), light) * 4.0 + 0.5, 0.05, 1.0);
  vec4 t = texture(moonTexture, uv);
  fragColour = vec4(t.rgb * lit, 1.0);
}
