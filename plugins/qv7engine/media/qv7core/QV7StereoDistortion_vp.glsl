#version 300 es
// A lens-distortion vertex: its first coordinate pair is the tangent of
// the eye angle, turned by the rotation between frame start and end (the
// time-warp factor in the colour's green), then mapped into the eye
// texture; the colour's red is the vignette.
precision highp float;
in vec4 vertex;
in vec4 colour;
in vec4 uv0;
uniform mat4 worldViewProj;
uniform vec2 eyeToSourceUVScale;
uniform vec2 eyeToSourceUVOffset;
uniform mat4 eyeRotationStart;
uniform mat4 eyeRotationEnd;
out vec2 uv;
out float vignette;
void main()
{
  gl_Position = worldViewProj * vertex;
  mat4 rotation = eyeRotationStart * (1.0 - colour.g) + eyeRotationEnd * colour.g;
  vec3 turned = (rotation * vec4(uv0.xy, 1.0, 0.0)).xyz;
  uv = (turned.xy / turned.z) * eyeToSourceUVScale + eyeToSourceUVOffset;
  vignette = colour.r;
}
