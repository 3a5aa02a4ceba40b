#version 300 es
// The light-space depth into every channel of a floating-point shadow
// texture; with ALPHA, nothing where the alpha texture is transparent.
precision highp float;
in vec2 depthZW;
in vec2 uv;
#ifdef ALPHA
uniform sampler2D alphaMap;
#endif
out vec4 fragColour;
void main()
{
#ifdef ALPHA
  if (texture(alphaMap, uv).a < 0.5) discard;
#endif
  float d = depthZW.x / depthZW.y;
  fragColour = vec4(d, d, d, 1.0);
}
