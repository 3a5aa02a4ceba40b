#version 300 es
// Modulates what the lit passes drew by the shadow colour where any shadow
// texture holds a nearer caster; shadows fade out from fogParams.y to
// fogParams.z of the viewer's depth (fogParams.w = 1 / (z - y)). A point
// outside a texture's light volume is lit by it. With ALPHA, nothing is
// shadowed where the material's alpha texture is transparent. With PSSM,
// pssmSplitPoints holds the split distances, the last split ending at the
// shadow far distance: no shadow texture covers what lies beyond.
precision highp float;
in vec4 lightSpace[SHADOW_MAPS];
in float viewDepth;
in vec2 uv;
uniform sampler2D shadowMap0;
uniform sampler2D shadowMap1;
#if SHADOW_MAPS > 2
uniform sampler2D shadowMap2;
#endif
#if SHADOW_MAPS > 3
uniform sampler2D shadowMap3;
#endif
#ifdef ALPHA
uniform sampler2D alphaMap;
#endif
uniform vec4 shadowColour;
uniform vec4 fogParams;
#ifdef PSSM
uniform vec4 pssmSplitPoints;
#endif
out vec4 fragColour;

float litBy(sampler2D map, vec4 p)
{
  vec3 c = p.xyz / p.w;
  if (c.x < 0.0 || c.x > 1.0 || c.y < 0.0 || c.y > 1.0 || c.z > 1.0) return 1.0;
  return c.z - 0.005 > texture(map, c.xy).r ? 0.0 : 1.0;
}

void main()
{
#ifdef ALPHA
  if (texture(alphaMap, uv).a < 0.5) discard;
#endif
  float lit = litBy(shadowMap0, lightSpace[0]) * litBy(shadowMap1, lightSpace[1]);
#if SHADOW_MAPS > 2
  lit *= litBy(shadowMap2, lightSpace[2]);
#endif
#if SHADOW_MAPS > 3
  lit *= litBy(shadowMap3, lightSpace[3]);
#endif
  float fade = clamp((viewDepth - fogParams.y) * fogParams.w, 0.0, 1.0);
#ifdef PSSM
  float last = SHADOW_MAPS > 2 ? pssmSplitPoints.w : pssmSplitPoints.z;
  if (viewDepth > last) fade = 1.0;
#endif
  fragColour = vec4(mix(shadowColour.rgb, vec3(1.0), max(lit, fade)), 1.0);
}
