#version 300 es
// Modulates what the lit passes drew by the shadow colour where the
// nearest cascade that holds the point has a nearer caster. Cascade i's
// texture coordinates are the first cascade's, biased and scaled by
// texMatrixScaleBias<i>: xy = (xy0 + bias.xy) * bias.w, z = z0 + bias.z.
// The dither texture moves each pixel's sample by up to half a texel, so
// that shadow edges are not stair-stepped. Shadows fade out from
// fogParams.y to fogParams.z of the viewer's depth; with ALPHA, nothing is
// shadowed where the material's alpha texture is transparent.
precision highp float;
in vec4 lightSpace;
in float viewDepth;
in vec2 uv;
uniform sampler2D shadowMap0;
uniform sampler2D shadowMap1;
uniform vec4 texMatrixScaleBias1;
#if SHADOW_MAPS > 2
uniform sampler2D shadowMap2;
uniform vec4 texMatrixScaleBias2;
#endif
#if SHADOW_MAPS > 3
uniform sampler2D shadowMap3;
uniform vec4 texMatrixScaleBias3;
#endif
uniform sampler2D dither;
#ifdef ALPHA
uniform sampler2D alphaMap;
#endif
uniform vec4 shadowColour;
uniform vec4 fogParams;
out vec4 fragColour;

vec3 cascade(vec3 c0, vec4 scaleBias)
{
  return vec3((c0.xy + scaleBias.xy) * scaleBias.w, c0.z + scaleBias.z);
}

bool holds(vec3 c)
{
  return c.x >= 0.0 && c.x <= 1.0 && c.y >= 0.0 && c.y <= 1.0 && c.z <= 1.0;
}

float litIn(sampler2D map, vec3 c, float jitter)
{
  vec2 offset = vec2(jitter) / vec2(textureSize(map, 0));
  return c.z - 0.0005 > texture(map, c.xy + offset).r ? 0.0 : 1.0;
}

void main()
{
#ifdef ALPHA
  if (texture(alphaMap, uv).a < 0.5) discard;
#endif
  vec3 c0 = lightSpace.xyz / lightSpace.w;
  float jitter = texture(dither, gl_FragCoord.xy * 0.25).r - 0.5;
  float lit = 1.0;
  vec3 c1 = cascade(c0, texMatrixScaleBias1);
  if (holds(c0)) {
    lit = litIn(shadowMap0, c0, jitter);
  } else if (holds(c1)) {
    lit = litIn(shadowMap1, c1, jitter);
  }
#if SHADOW_MAPS > 2
  else if (holds(cascade(c0, texMatrixScaleBias2))) {
    lit = litIn(shadowMap2, cascade(c0, texMatrixScaleBias2), jitter);
  }
#endif
#if SHADOW_MAPS > 3
  else if (holds(cascade(c0, texMatrixScaleBias3))) {
    lit = litIn(shadowMap3, cascade(c0, texMatrixScaleBias3), jitter);
  }
#endif
  float fade = clamp((viewDepth - fogParams.y) * fogParams.w, 0.0, 1.0);
  fragColour = vec4(mix(shadowColour.rgb, vec3(1.0), max(lit, fade)), 1.0);
}
