
#ifdef GL_ES
    precision mediump int;
    precision highp float;
#endif

#define USE_OGRE_FROM_FUTURE
#include <OgreUnifiedShader.h>
OGRE_UNIFORMS(
uniform mat4 wMat;
uniform mat4 witMat;
uniform mat4 wvpMat;
)

MAIN_PARAMETERS
IN(vec4 vertex, POSITION)
IN(vec3 normal, NORMAL)
IN(vec3 uv0, TEXCOORD0)
OUT(vec4 oNorm, TEXCOORD0)
OUT(vec4 oWp, TEXCOORD1)
OUT(vec3 oUv0, TEXCOORD2)
MAIN_DECLARATION
{
	oWp = mul(wMat, vertex);
	vec4 vPos = mul(wvpMat, vertex);
	gl_Position = vPos;
	oWp.w = vPos.z;
	oNorm.w = vPos.w;
	oUv0 = uv0;
	oNorm.xyz = normalize(mul(witMat, vec4(normal, 1.0)).xyz);
}
