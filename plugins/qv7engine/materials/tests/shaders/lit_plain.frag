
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
uniform vec4 lightDif[6];
uniform vec4 lightPos[6];
uniform vec4 lightAtt[6];
uniform vec4 spotlightParams[6];
uniform vec4 spotlightDir[6];
uniform vec3 camPos;
uniform vec4 matAmb;
uniform vec4 matDif;
uniform vec4 matEmissive;
uniform vec4 matSpec;
uniform float matShininess;
)


MAIN_PARAMETERS
IN(vec4 oNorm, TEXCOORD0)
IN(vec4 oWp, TEXCOORD1)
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
	vec3 normal = normalize(oNorm.xyz);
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
	for (int i = 0; i < 6; i++)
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
	vec3 ambientColor = ambient * matAmb.rgb;
	vec3 diffuseContrib = matDif.rgb;
	ambientColor = max(matEmissive.rgb, ambientColor);
	vec4 specularContrib = vec4(specularLight, 1.0) * matSpec;
	vec3 light0C = saturate(ambientColor + (diffuseLight * diffuseContrib) + specularContrib.rgb);
	float alpha = saturate(matDif.a + (specularContrib.a * shincontrib * matDif.a));
	gl_FragColor = vec4((vec3_splat(fog) * light0C) + (fogColor.rgb * vec3_splat(1.0 - fog)), alpha);
}
