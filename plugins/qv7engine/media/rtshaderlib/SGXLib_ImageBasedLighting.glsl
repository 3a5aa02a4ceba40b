//-----------------------------------------------------------------------------
// Program Name: SGXLib_ImageBasedLighting
// Program Desc: Split-sum image-based lighting after the metal-roughness
//               lighting: the prefiltered cube read at the level of the
//               roughness, its last level as the irradiance, the BRDF
//               table at (n.v, roughness).
// Program Type: Vertex/Pixel shader
// Language: GLSL
//-----------------------------------------------------------------------------

// GLSL ES 1.0 has no explicit level in a fragment program: there the
// level is a bias on the one the sampler picks.
#if __VERSION__ >= 300
#define SGX_IBL_CUBE_LEVEL(s, d, l) textureLod(s, d, l)
#else
#define SGX_IBL_CUBE_LEVEL(s, d, l) textureCube(s, d, l)
#endif

//-----------------------------------------------------------------------------
void SGX_ImageBasedLighting(in vec3 vNormal,
				in vec3 vViewPos,
				in mat4 mInvView,
				in vec3 vDiffuse,
				in vec3 vF0,
				in float fRoughness,
				in samplerCube sPrefiltered,
				in sampler2D sBrdf,
				in float fLuminance,
				in float fLastLevel,
				inout vec3 vOut)
{
	vec3 vN = normalize(vNormal);
	vec3 vV = -normalize(vViewPos);
	float nDotV = clamp(dot(vN, vV), 0.0, 1.0);
	vec3 vR = (mInvView * vec4(reflect(-vV, vN), 0.0)).xyz;
	vec3 vNW = (mInvView * vec4(vN, 0.0)).xyz;
	// The engine's cube maps are read with world z negated.
	vR.z = -vR.z;
	vNW.z = -vNW.z;
	vec3 irradiance = SGX_IBL_CUBE_LEVEL(sPrefiltered, vNW, fLastLevel).rgb;
	vec3 prefiltered = SGX_IBL_CUBE_LEVEL(sPrefiltered, vR, fRoughness * fLastLevel).rgb;
	vec2 ab = texture2D(sBrdf, vec2(nDotV, fRoughness)).rg;
	vOut += fLuminance * (vDiffuse * irradiance + prefiltered * (vF0 * ab.x + ab.y));
}
