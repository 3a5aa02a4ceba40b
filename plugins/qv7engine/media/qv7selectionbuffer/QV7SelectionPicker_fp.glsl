#version 300 es
// The texel of the selection texture at inMouse (texel coordinates over
// the texture's size), unchanged: fetched, never filtered. Coordinates
// outside 0..1 are clamped to the edge texels.
precision highp float;
uniform sampler2D selection;
uniform vec2 inMouse;
out vec4 fragColour;
void main()
{
  ivec2 size = textureSize(selection, 0);
  ivec2 at = ivec2(floor(inMouse * vec2(size) + 0.5));
  fragColour = texelFetch(selection, clamp(at, ivec2(0), size - 1), 0);
}
