#version 300 es
// The compositions of the two eyes. Interlaced layouts count the window's
// pixels from its bottom-left corner, the left eye on even columns, even
// rows and even (column + row); side by side puts the left eye left, up and
// down puts it on top, each squeezed to half the window.
precision highp float;
in vec2 uv;
uniform sampler2D left;
#ifndef STEREO_MONO
#ifndef STEREO_FLIP
uniform sampler2D right;
#endif
#endif
out vec4 fragColour;
void main()
{
#if defined(STEREO_RED_CYAN)
  vec3 l = texture(left, uv).rgb, r = texture(right, uv).rgb;
  fragColour = vec4(l.r, r.g, r.b, 1.0);
#elif defined(STEREO_YELLOW_BLUE)
  vec3 l = texture(left, uv).rgb, r = texture(right, uv).rgb;
  fragColour = vec4(l.r, l.g, r.b, 1.0);
#elif defined(STEREO_COLUMNS)
  bool even = mod(floor(gl_FragCoord.x), 2.0) < 0.5;
  fragColour = vec4(even ? texture(left, uv).rgb : texture(right, uv).rgb, 1.0);
#elif defined(STEREO_ROWS)
  bool even = mod(floor(gl_FragCoord.y), 2.0) < 0.5;
  fragColour = vec4(even ? texture(left, uv).rgb : texture(right, uv).rgb, 1.0);
#elif defined(STEREO_CHECKERBOARD)
  bool even = mod(floor(gl_FragCoord.x) + floor(gl_FragCoord.y), 2.0) < 0.5;
  fragColour = vec4(even ? texture(left, uv).rgb : texture(right, uv).rgb, 1.0);
#elif defined(STEREO_SIDE_BY_SIDE)
  fragColour = vec4(uv.x < 0.5 ? texture(left, vec2(uv.x * 2.0, uv.y)).rgb
                               : texture(right, vec2(uv.x * 2.0 - 1.0, uv.y)).rgb, 1.0);
#elif defined(STEREO_UP_DOWN)
  fragColour = vec4(uv.y < 0.5 ? texture(left, vec2(uv.x, uv.y * 2.0)).rgb
                               : texture(right, vec2(uv.x, uv.y * 2.0 - 1.0)).rgb, 1.0);
#elif defined(STEREO_FLIP)
  fragColour = texture(left, vec2(uv.x, 1.0 - uv.y));
#else
  fragColour = vec4(texture(left, uv).rgb, 1.0);
#endif
}
