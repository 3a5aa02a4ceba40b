#version 100
// The HDR passes, one per preprocessor name; the formulas are those the
// materials' file states. Luminance textures hold grey, alpha 1.
precision highp float;
varying vec2 uv;
uniform sampler2D tex0;
#if defined(HDR_ADAPT) || defined(HDR_BRIGHTPASS) || defined(HDR_TONEMAP)
uniform sampler2D tex1;
#endif
#if defined(HDR_BRIGHTPASS) || defined(HDR_TONEMAP)
uniform sampler2D tex2;
#endif
#if defined(HDR_TONEMAP)
uniform sampler2D tex3;
uniform float blurAmount;
uniform float effectAmount;
uniform float gamma;
#endif
#if defined(HDR_DOWNSAMPLE2X2) || defined(HDR_DOWNSAMPLE3X3)
uniform vec4 texelSize;
#endif
#if defined(HDR_BLOOM)
uniform vec4 sampleOffsets[15];
uniform vec4 sampleWeights[15];
#endif

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

void main()
{
#if defined(HDR_DOWNSAMPLE2X2)
  vec2 h = 0.5 * texelSize.xy;
  float l = luminance(texture2D(tex0, uv + vec2(-h.x, -h.y)).rgb) + luminance(texture2D(tex0, uv + vec2(h.x, -h.y)).rgb) +
            luminance(texture2D(tex0, uv + vec2(-h.x, h.y)).rgb) + luminance(texture2D(tex0, uv + vec2(h.x, h.y)).rgb);
  gl_FragColor = vec4(vec3(0.25 * l), 1.0);
#elif defined(HDR_DOWNSAMPLE3X3)
  float l = 0.0;
  for (int x = -1; x <= 1; x++)
    for (int y = -1; y <= 1; y++) l += texture2D(tex0, uv + vec2(float(x), float(y)) * texelSize.xy).r;
  gl_FragColor = vec4(vec3(l / 9.0), 1.0);
#elif defined(HDR_FINAL_LUMINANCE)
  float l = 0.0;
  for (int x = 0; x < 4; x++)
    for (int y = 0; y < 4; y++) l += texture2D(tex0, (vec2(float(x), float(y)) + 0.5) / 4.0).r;
  gl_FragColor = vec4(vec3(l / 16.0), 1.0);
#elif defined(HDR_COPY)
  gl_FragColor = vec4(texture2D(tex0, vec2(0.5)).rgb, 1.0);
#elif defined(HDR_ADAPT)
  float current = texture2D(tex0, vec2(0.5)).r;
  float last = texture2D(tex1, vec2(0.5)).r;
  float d = current - last;
  float adapted = abs(d) < 8.0 / 255.0 ? current : last + 0.2 * d;
  gl_FragColor = vec4(vec3(adapted), 1.0);
#elif defined(HDR_AUTOKEY)
  float l = texture2D(tex0, vec2(0.5)).r;
  float key = 1.03 - 2.0 / (2.0 + log(1.0 + 100.0 * l) / log(10.0));
  gl_FragColor = vec4(vec3(key), 1.0);
#elif defined(HDR_BRIGHTPASS)
  vec3 c = texture2D(tex0, uv).rgb;
  float adapted = texture2D(tex1, vec2(0.5)).r;
  float key = texture2D(tex2, vec2(0.5)).r;
  gl_FragColor = vec4(max(c * key / (adapted + 0.001) - 0.25, 0.0), 1.0);
#elif defined(HDR_BLOOM)
  vec3 sum = vec3(0.0);
  for (int i = 0; i < 15; i++) sum += sampleWeights[i].rgb * texture2D(tex0, uv + sampleOffsets[i].xy).rgb;
  gl_FragColor = vec4(sum, 1.0);
#elif defined(HDR_TONEMAP)
  vec3 c = texture2D(tex0, uv).rgb;
  vec3 bloom = texture2D(tex1, uv).rgb;
  float adapted = texture2D(tex2, vec2(0.5)).r;
  float key = texture2D(tex3, vec2(0.5)).r;
  vec3 scaled = c * key / (adapted + 0.001);
  vec3 colour = mix(c, scaled / (1.0 + scaled), effectAmount) + blurAmount * bloom;
  gl_FragColor = vec4(pow(clamp(colour, 0.0, 1.0), vec3(1.0 / max(gamma, 0.0001))), 1.0);
#endif
}
