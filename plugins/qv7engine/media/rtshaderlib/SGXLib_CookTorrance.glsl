//-----------------------------------------------------------------------------
// Program Name: SGXLib_CookTorrance
// Program Desc: Metal/roughness lighting: a diffuse term and a Cook-Torrance
//               specular term (GGX distribution, height-correlated Smith
//               visibility, Schlick's Fresnel) per light.
// Program Type: Pixel shader
// Language: GLSL (ES 1.0)
// Notes: pixelRoughness holds the perceptual roughness r, clamped to
//        [0.089, 1]; the distribution's alpha is r * r. The light arrays
//        have LIGHT_COUNT entries, ordered as the renderer's light list.
//-----------------------------------------------------------------------------

#define PBR_PI 3.14159265359

//-----------------------------------------------------------------------------
// metalRoughness is (roughness, metalness).
void PBR_MakeParams(in vec3 baseColor,
                    in vec2 metalRoughness,
                    out vec3 pixelDiffuse,
                    out vec3 pixelF0,
                    out float pixelRoughness)
{
	float metalness = clamp(metalRoughness.y, 0.0, 1.0);
	pixelRoughness = clamp(metalRoughness.x, 0.089, 1.0);
	pixelDiffuse = baseColor * (1.0 - metalness);
	pixelF0 = vec3(0.04) * (1.0 - metalness) + baseColor * metalness;
}

#ifdef LIGHT_COUNT
#if LIGHT_COUNT > 0
//-----------------------------------------------------------------------------
// One light's reflected fraction times n.l; n, v and l are unit vectors.
vec3 PBR_Reflected(in vec3 n,
                   in vec3 v,
                   in vec3 l,
                   in vec3 pixelDiffuse,
                   in vec3 pixelF0,
                   in float alpha)
{
	float NoL = clamp(dot(n, l), 0.0, 1.0);
	// Behind the surface nothing is lit, and V's divisor may vanish.
	if (NoL <= 0.0)
		return vec3(0.0);
	vec3 h = normalize(v + l);
	float NoV = max(dot(n, v), 0.0001);
	float NoH = clamp(dot(n, h), 0.0, 1.0);
	float LoH = clamp(dot(l, h), 0.0, 1.0);
	float a2 = alpha * alpha;

	float d = NoH * NoH * (a2 - 1.0) + 1.0;
	float D = a2 / (PBR_PI * d * d);
	float V = 0.5 / (NoL * sqrt(NoV * NoV * (1.0 - a2) + a2) + NoV * sqrt(NoL * NoL * (1.0 - a2) + a2));
	float f = 1.0 - LoH;
	float f2 = f * f;
	vec3 F = pixelF0 + (vec3(1.0) - pixelF0) * (f2 * f2 * f);

	return (pixelDiffuse + PBR_PI * D * V * F) * NoL;
}

//-----------------------------------------------------------------------------
// shadowFactor scales the first light, the one a shadow stage shadows.
// A light position's w is 0 for a directional light, which has neither
// attenuation nor spot factor; spotParams.w is 1 for a spot light only.
void PBR_Lights(in float shadowFactor,
                in vec3 vNormal,
                in vec3 vViewPos,
                in vec4 ambientColor,
                in vec4 lightPos[LIGHT_COUNT],
                in vec4 lightColor[LIGHT_COUNT],
                in vec4 lightAtten[LIGHT_COUNT],
                in vec4 lightDir[LIGHT_COUNT],
                in vec4 spotParams[LIGHT_COUNT],
                in vec3 pixelDiffuse,
                in vec3 pixelF0,
                in float pixelRoughness,
                inout vec3 vOutColour)
{
	vec3 n = normalize(vNormal);
	vec3 v = normalize(-vViewPos);
	float alpha = pixelRoughness * pixelRoughness;

	vOutColour += ambientColor.xyz * pixelDiffuse;

	for (int i = 0; i < LIGHT_COUNT; i++)
	{
		vec3 toLight = lightPos[i].xyz - vViewPos * lightPos[i].w;
		float fLightD = length(toLight);
		vec3 l = normalize(toLight);
		float fFactor = i == 0 ? shadowFactor : 1.0;

		if (lightPos[i].w != 0.0)
		{
			vec4 vAttParams = lightAtten[i];
			if (fLightD > vAttParams.x)
				fFactor = 0.0;
			else
				fFactor /= vAttParams.y + vAttParams.z * fLightD + vAttParams.w * fLightD * fLightD;

			if (spotParams[i].w != 0.0)
			{
				vec3 vSpotParams = spotParams[i].xyz;
				float rho = dot(-lightDir[i].xyz, l);
				float fSpotE = clamp((rho - vSpotParams.y) / (vSpotParams.x - vSpotParams.y), 0.0, 1.0);
				fFactor *= fSpotE > 0.0 ? pow(fSpotE, vSpotParams.z) : 0.0;
			}
		}

		if (fFactor > 0.0)
			vOutColour += PBR_Reflected(n, v, l, pixelDiffuse, pixelF0, alpha) * lightColor[i].xyz * fFactor;
	}
}

//-----------------------------------------------------------------------------
void PBR_Lights(in vec3 vNormal,
                in vec3 vViewPos,
                in vec4 ambientColor,
                in vec4 lightPos[LIGHT_COUNT],
                in vec4 lightColor[LIGHT_COUNT],
                in vec4 lightAtten[LIGHT_COUNT],
                in vec4 lightDir[LIGHT_COUNT],
                in vec4 spotParams[LIGHT_COUNT],
                in vec3 pixelDiffuse,
                in vec3 pixelF0,
                in float pixelRoughness,
                inout vec3 vOutColour)
{
	PBR_Lights(1.0, vNormal, vViewPos, ambientColor, lightPos, lightColor, lightAtten, lightDir, spotParams,
	           pixelDiffuse, pixelF0, pixelRoughness, vOutColour);
}
#endif
#endif
