
#ifdef GL_ES
    precision mediump int;
    precision highp float;
#endif

#define USE_OGRE_FROM_FUTURE
#include <OgreUnifiedShader.h>
OGRE_UNIFORMS(
uniform vec4 fogParams;
uniform vec4 fogColor;
	uniform vec4 slicePlane;
uniform vec3 ambient;
uniform vec4 lightDif[4];
uniform vec4 lightPos[4];
uniform vec4 lightAtt[4];
uniform vec4 spotlightParams[4];
uniform vec4 spotlightDir[4];
uniform vec3 camPos;
uniform vec4 matEmissive;
uniform vec4 matSpec;
uniform float matShininess;
uniform mat4 iTWMat;
uniform float normalMul;
uniform float reflectivity;
uniform float fresnelMul;
uniform float fresnelPow;
)

SAMPLER2D(ambMap, 0);
SAMPLER2D(diffuseMap, 1);
SAMPLER2D(normalMap, 2);
SAMPLER2D(specMap, 3);
SAMPLER2D(illMap, 4);
SAMPLER2D(reflectMskMap, 5);
SAMPLER2D(reflectMap, 6);

MAIN_PARAMETERS
IN(vec4 oNorm, TEXCOORD0)
IN(vec3 oTang, TEXCOORD1)
IN(vec3 oBinormal, TEXCOORD2)
IN(vec4 oWp, TEXCOORD3)
IN(vec4 oColor, TEXCOORD4)
IN(vec2 oUv0, TEXCOORD5)
IN(vec2 oUv1, TEXCOORD6)
MAIN_DECLARATION
{
	if ((dot(slicePlane.xyz, slicePlane.xyz) > 0.0) && (slicePlane.x * oWp.x + slicePlane.y * oWp.y + slicePlane.z * oWp.z + slicePlane.w > 0.0))
		discard;
	float fog = 1.0;
	if(fogParams.x == 0.0)
	{
		if (fogParams.w > 0.0)
			fog = (fogParams.z - oWp.w) * fogParams.w;
	}
	else
		fog = exp2(-fogParams.x * abs(oNorm.w));
	fog = saturate(fog);
	vec3 normalTex = texture2D(normalMap, oUv0.xy).rgb;
	mat3 tbn = mtxFromRows(oTang * vec3_splat(normalMul), oBinormal * vec3_splat(normalMul), oNorm.xyz);
	vec3 normal = mul(transposeM(tbn), (normalTex.xyz - vec3_splat(0.5)) * vec3_splat(2.0)); // to object space
	normal = normalize(mul(iTWMat, vec4(normal, 1.0)).xyz);
	vec3 camDir = normalize(camPos - oWp.xyz);
	vec3 diffuseLight = vec3_splat(0.0);
	vec3 specularLight = vec3_splat(0.0);
	float shincontrib = 0.0;
	float shinlt = 0.0;
	float la = 0.0;
	float spot = 0.0;
	vec3 ld = vec3_splat(0.0);
	float lc = 0.0;
	float lightDist = 0.0;
	for (int i = 0; i < 4; i++)
	{
		ld = normalize(lightPos[i].xyz - (vec3_splat(lightPos[i].w) * oWp.xyz));
		// attenuation
		lightDist = length(lightPos[i].xyz - oWp.xyz);
		la = 1.0;
		if(lightAtt[i].w > 0.0)
		{
			if(lightDist > lightAtt[i].x) continue;
			la = 1.0 / (lightAtt[i].y + lightAtt[i].z * lightDist + lightAtt[i].w * lightDist * lightDist);
			// calculate the spotlight effect
			float spot = ((spotlightParams[i].w == 0.0) ? 1.0 : // if so, then it's not a spot light
		   saturate(((dot(-normalize(spotlightDir[i].xyz - (vec3_splat(spotlightDir[i].w) * oWp.xyz)), ld) - spotlightParams[i].y) / (spotlightParams[i].x - spotlightParams[i].y))));
			lc = saturate(dot(normal, ld)) * spot * la;
		}
		else
		{
			lc = saturate(dot(normal, ld));
		}
		shinlt = pow(max(dot(normal, normalize(ld + camDir)), 0.0), matShininess + 0.1) * lc;
		diffuseLight += lightDif[i].rgb * vec3_splat(lc);
		specularLight += lightDif[i].rgb * vec3_splat(shinlt);
		shincontrib += shinlt;
	}
	vec3 ambientColor = ambient * oColor.rgb;
	vec3 diffuseContrib = oColor.rgb;
	vec4 ambTex = texture2D(ambMap, oUv0.xy);
	if (ambTex.a < 0.05) discard;
	ambientColor *= ambTex.rgb;
	vec4 diffuseTex = texture2D(diffuseMap, oUv0.xy);
	if (diffuseTex.a < 0.05) discard;
	ambientColor *= diffuseTex.rgb;
	diffuseContrib *= diffuseTex.rgb;
	vec3 illTex = texture2D(illMap, oUv0.xy).rgb;
	ambientColor = max(ambientColor, matEmissive.rgb * illTex);
	vec4 specularContrib = vec4(specularLight, 1.0) * matSpec;
	vec3 specTex = texture2D(specMap, oUv0.xy).rgb;
	specularContrib.rgb *= specTex;
	vec3 light0C = saturate(ambientColor + (diffuseLight * diffuseContrib) + specularContrib.rgb);
	float alpha = saturate(oColor.a + (specularContrib.a * shincontrib * oColor.a));
	alpha *= diffuseTex.a;
	vec3 refVec = -reflect(camDir, normal);
	float mref = 2.0 * sqrt((refVec.x * refVec.x) + (refVec.y * refVec.y) + (refVec.z * refVec.z));
	vec2 pref = vec2(0.5 + refVec.x / mref, 0.5 - refVec.y / mref);
	vec4 reflecTex = texture2D(reflectMap, pref);
	float fresnel = fresnelMul * reflectivity * pow(1.0 + dot(-camDir, normal), fresnelPow - (reflectivity * fresnelMul));
	vec4 reflecVal = saturate(reflecTex * fresnel);
	vec3 reflectColor = reflecVal.rgb * (vec3_splat(1.0) - light0C);
	vec3 refTexMsk = texture2D(reflectMskMap, oUv1.xy).rgb;
	reflectColor *= refTexMsk;
	gl_FragColor = vec4((vec3_splat(fog) * (light0C + reflectColor)) + (fogColor.rgb * vec3_splat(1.0 - fog)), alpha);
}
