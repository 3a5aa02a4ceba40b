#version 300 es
// Volumetric clouds: the view ray is marched through the slab between the
// clouds' two heights above the camera; at each step a tileable 3-D noise,
// carried downwind, gives the density, thinned towards the slab's floor
// and ceiling and by the humidity's coverage. The light is the sun's
// gradient colour, brighter towards the tops, plus the lightning's flash.
precision highp float;
precision highp sampler3D;
in vec3 direction;
out vec4 fragColour;
uniform sampler3D noise;
uniform vec2 heights;
uniform float range;
uniform vec2 offset;
uniform float cellSize;
uniform float coverage;
uniform float extinction;
uniform vec3 sunColour;
uniform vec3 flash;

void main()
{
  vec3 ray = normalize(direction);
  if (ray.y <= 0.02) discard;
  float t0 = heights.x / ray.y;
  float t1 = min(heights.y / ray.y, range);
  if (t0 >= t1) discard;
  const int steps = 12;
  float dt = (t1 - t0) / float(steps);
  float transmittance = 1.0;
  vec3 colour = vec3(0.0);
  for (int i = 0; i < steps; ++i) {
    vec3 p = ray * (t0 + dt * (float(i) + 0.5));
    float h = (p.y - heights.x) / (heights.y - heights.x);
    float n = texture(noise, vec3(p.x - offset.x, p.y, p.z - offset.y) / cellSize).r;
    float density = clamp((n * 4.0 * h * (1.0 - h) - (1.0 - coverage)) * 8.0, 0.0, 1.0);
    float a = 1.0 - exp(-density * dt * extinction);
    colour += transmittance * a * (sunColour * (0.55 + 0.45 * h) + flash);
    transmittance *= 1.0 - a;
  }
  float opacity = (1.0 - transmittance) * exp(-2.0 * t0 / range);
  if (opacity <= 0.0) discard;
  fragColour = vec4(colour / max(1.0 - transmittance, 1e-4), opacity);
}
