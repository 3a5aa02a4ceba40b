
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
uniform vec3 camPos;
uniform float reflectivity;
)

SAMPLERCUBE(reflectMap, 0);

MAIN_PARAMETERS
IN(vec4 oNorm, TEXCOORD0)
IN(vec4 oWp, TEXCOORD1)
IN(vec3 oUv0, TEXCOORD2)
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
	vec4 ambientColor = vec4_splat(1.0);
	vec3 refVec = -reflect(camDir, normal);
	refVec.z = -refVec.z;
	vec4 reflecTex = textureCube(reflectMap, refVec);
	vec3 reflectColor = reflecTex.rgb * reflectivity;
	gl_FragColor = vec4((vec3_splat(fog) * (ambientColor.rgb + reflectColor)) + (fogColor.rgb * vec3_splat(1.0 - fog)), ambientColor.w);
}
