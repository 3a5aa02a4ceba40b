#version 300 es
// Single scattering along the view ray through a spherical atmosphere,
// integrated with a few samples as in real-time sky renderers; the ground
// is not drawn, so rays below the horizon are bent up to it.
precision highp float;
in vec3 direction;
out vec4 fragColour;
uniform vec3 lightDir;
uniform vec3 invWavelength;
uniform float innerRadius;
uniform float outerRadius;
uniform float heightPosition;
uniform float krESun;
uniform float kmESun;
uniform float kr4PI;
uniform float km4PI;
uniform float g;
uniform float exposure;
uniform float samples;
uniform float hdr;
uniform float starsOn;

const float scaleDepth = 0.25;

float scaleFn(float c)
{
  float x = 1.0 - c;
  return scaleDepth * exp(-0.00287 + x * (0.459 + x * (3.83 + x * (-6.80 + x * 5.25))));
}

float hash(vec3 p)
{
  p = fract(p * 0.3183099 + 0.1);
  p *= 17.0;
  return fract(p.x * p.y * p.z * (p.x + p.y + p.z));
}

void main()
{
  vec3 ray = normalize(direction);
  vec3 r = normalize(vec3(ray.x, max(ray.y, 0.0), ray.z));
  float scale = 1.0 / (outerRadius - innerRadius);
  float scaleOverScaleDepth = scale / scaleDepth;
  float cameraHeight = innerRadius + (outerRadius - innerRadius) * heightPosition;
  vec3 start = vec3(0.0, cameraHeight, 0.0);
  float b = dot(start, r);
  float far = -b + sqrt(b * b - (cameraHeight * cameraHeight - outerRadius * outerRadius));
  float startDepth = exp(scaleOverScaleDepth * (innerRadius - cameraHeight));
  float startOffset = startDepth * scaleFn(dot(r, start) / cameraHeight);
  float sampleLength = far / samples;
  float scaledLength = sampleLength * scale;
  vec3 sampleRay = r * sampleLength;
  vec3 samplePoint = start + sampleRay * 0.5;
  vec3 front = vec3(0.0);
  for (int i = 0; i < 16; ++i) {
    if (float(i) >= samples) break;
    float height = length(samplePoint);
    float depth = exp(scaleOverScaleDepth * (innerRadius - height));
    float lightAngle = dot(lightDir, samplePoint) / height;
    float cameraAngle = dot(r, samplePoint) / height;
    float scatter = startOffset + depth * (scaleFn(lightAngle) - scaleFn(cameraAngle));
    vec3 attenuate = exp(-scatter * (invWavelength * kr4PI + km4PI));
    front += attenuate * (depth * scaledLength);
    samplePoint += sampleRay;
  }
  float c = dot(lightDir, -r);
  float c2 = c * c;
  float g2 = g * g;
  float rayleighPhase = 0.75 * (1.0 + c2);
  float miePhase = 1.5 * ((1.0 - g2) / (2.0 + g2)) * (1.0 + c2) / pow(1.0 + g2 - 2.0 * g * c, 1.5);
  vec3 colour = front * (invWavelength * krESun) * rayleighPhase + front * kmESun * miePhase;
  // The sun's disc.
  if (dot(ray, lightDir) > 0.99985) colour += vec3(10.0);
  vec3 result = hdr > 0.5 ? colour : 1.0 - exp(-exposure * colour);
  // Stars fade in as the sun sets.
  float night = clamp(-lightDir.y * 5.0, 0.0, 1.0) * starsOn;
  if (night > 0.0 && ray.y > 0.0) {
    vec3 cell = floor(ray * 300.0);
    float h = hash(cell);
    if (h > 0.997) result += vec3(night * (h - 0.997) * 333.0);
  }
  fragColour = vec4(result, 1.0);
}
