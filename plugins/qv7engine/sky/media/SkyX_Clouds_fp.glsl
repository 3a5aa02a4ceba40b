#version 300 es
// A cloud layer: the view ray meets a horizontal sheet at the layer's
// height; the sheet's noise scrolls with the wind, thins with distance
// and detail, and is lit from the sun.
precision highp float;
in vec3 direction;
out vec4 fragColour;
uniform float height;
uniform float scale;
uniform vec2 offset;
uniform float distanceAttenuation;
uniform float detailAttenuation;
uniform float heightVolume;
uniform float volumetricDisplacement;
uniform vec3 sunDir;
uniform vec3 sunColour;

float hash(vec2 p)
{
  return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

float noise(vec2 p)
{
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}

void main()
{
  vec3 ray = normalize(direction);
  if (ray.y <= 0.01) discard;
  vec2 hit = ray.xz * (height / ray.y);
  // The offset grows along the wind; sampling against it carries the
  // sheet downwind.
  vec2 p = hit * scale * 40.0 - offset;
  float n = 0.0;
  float amplitude = 0.5;
  float detail = 1.0;
  for (int i = 0; i < 4; ++i) {
    n += noise(p) * amplitude * detail;
    p *= 2.03;
    amplitude *= 0.5;
    detail /= max(detailAttenuation, 0.01);
  }
  float density = clamp(n * 1.6 - 0.2, 0.0, 1.0);
  float fade = exp(-length(hit) * distanceAttenuation * 0.01);
  float light = 0.6 + 0.4 * clamp(sunDir.y + heightVolume + volumetricDisplacement * n, 0.0, 1.0);
  fragColour = vec4(sunColour * light, density * fade);
}
