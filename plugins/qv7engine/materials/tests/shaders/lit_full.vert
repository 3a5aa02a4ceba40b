
#ifdef GL_ES
    precision mediump int;
    precision highp float;
#endif

#define USE_OGRE_FROM_FUTURE
#include <OgreUnifiedShader.h>
OGRE_UNIFORMS(
uniform mat4 wMat;
uniform mat4 wvpMat;
uniform mat4 texMat0;
)

MAIN_PARAMETERS
IN(vec4 vertex, POSITION)
IN(vec4 colour, COLOR)
IN(vec3 normal, NORMAL)
IN(vec4 tangent, TANGENT)
IN(vec2 uv0, TEXCOORD0)
IN(vec2 uv1, TEXCOORD1)
OUT(vec4 oNorm, TEXCOORD0)
OUT(vec3 oTang, TEXCOORD1)
OUT(vec3 oBinormal, TEXCOORD2)
OUT(vec4 oWp, TEXCOORD3)
OUT(vec4 oColor, TEXCOORD4)
OUT(vec2 oUv0, TEXCOORD5)
OUT(vec2 oUv1, TEXCOORD6)
MAIN_DECLARATION
{
	oWp = mul(wMat, vertex);
	vec4 vPos = mul(wvpMat, vertex);
	gl_Position = vPos;
	oWp.w = vPos.z;
	oNorm.w = vPos.w;
	oUv0 = mul(texMat0, vec4(uv0, 0.0, 1.0)).xy;
	oUv1 = uv1;
	oTang = tangent.xyz;
	oBinormal = cross(tangent.xyz, normal);
	oNorm.xyz = normal;
	oColor = colour;
}
