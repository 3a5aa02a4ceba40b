#version 300 es
// Selection renders: the renderable's ID colour, unlit and unfogged; with
// DEPTH, the fragment's depth packed into the second output so that
// r + g / 256 + b / 65536 + a / 16777216 gives it back from 8-bit
// channels; with SLICE, nothing on the plane's positive side (a plane of
// zero normal cuts nothing).
precision highp float;
uniform vec4 idColour;
#ifdef SLICE
uniform vec4 slicePlane;
in vec3 worldPosition;
#endif
layout(location = 0) out vec4 fragColour;
#ifdef DEPTH
layout(location = 1) out vec4 fragDepth;
#endif
void main()
{
#ifdef SLICE
  if (slicePlane.xyz != vec3(0.0) && dot(slicePlane.xyz, worldPosition) + slicePlane.w > 0.0) discard;
#endif
  fragColour = vec4(idColour.rgb, 1.0);
#ifdef DEPTH
  float v = gl_FragCoord.z;
  vec4 enc;
  enc.r = floor(v * 255.0) / 255.0;
  v = (v - enc.r) * 256.0;
  enc.g = floor(min(v, 1.0) * 255.0) / 255.0;
  v = (v - enc.g) * 256.0;
  enc.b = floor(clamp(v, 0.0, 1.0) * 255.0) / 255.0;
  v = (v - enc.b) * 256.0;
  enc.a = floor(clamp(v, 0.0, 1.0) * 255.0) / 255.0;
  fragDepth = enc;
#endif
}
