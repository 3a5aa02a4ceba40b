//-----------------------------------------------------------------------------
// Program Name: QV7Lib_NormalMap
// Program Desc: The engine's normal-map and two-sided lighting functions.
// Program Type: Pixel shader
// Language: GLSL
//-----------------------------------------------------------------------------

//-----------------------------------------------------------------------------
// Turns the normal toward the viewer when the surface faces away.
void QV7_FaceViewer(in vec3 vSurfaceNormal,
				   in vec3 vViewPos,
				   inout vec3 vNormal)
{
	if (dot(vSurfaceNormal, -vViewPos) < 0.0)
		vNormal = -vNormal;
}

//-----------------------------------------------------------------------------
// The map's normal, turned as the surface faces the viewer.
void QV7_FetchNormalFacing(in sampler2D s,
				   in vec2 uv,
				   in vec3 vSurfaceNormal,
				   in vec3 vViewPos,
				   out vec3 vOut)
{
	vOut = 2.0 * texture2D(s, uv).xyz - 1.0;
	QV7_FaceViewer(vSurfaceNormal, vViewPos, vOut);
}

//-----------------------------------------------------------------------------
// Parallax: the coordinates move toward the eye by the height (the map's
// alpha) times the scale, along the tangent-space direction to the eye.
void QV7_ParallaxTexcoord(in sampler2D normalHeightMap,
				   in vec2 texCoord,
				   in vec3 vEyeTangent,
				   in float fScale,
				   out vec2 vOut)
{
	float height = texture2D(normalHeightMap, texCoord).a;
	vOut = texCoord + vEyeTangent.xy / vEyeTangent.z * (height * fScale);
}

//-----------------------------------------------------------------------------
// The direction to the eye in the tangent frame of view-space axes.
void QV7_EyeTangent(in vec3 vTangentView,
				   in vec3 vNormalView,
				   in vec3 vViewPos,
				   out vec3 vOut)
{
	vec3 vBinormal = cross(vNormalView, vTangentView);
	vOut = vec3(dot(vTangentView, -vViewPos), dot(vBinormal, -vViewPos), dot(vNormalView, -vViewPos));
}

//-----------------------------------------------------------------------------
// A tangent-space map's normal in view space.
void QV7_NormalTangentToView(in sampler2D s,
				   in vec2 uv,
				   in vec3 vTangentView,
				   in vec3 vNormalView,
				   out vec3 vOut)
{
	vec3 n = 2.0 * texture2D(s, uv).xyz - 1.0;
	vec3 vNormal = normalize(vNormalView);
	vec3 vTangent = normalize(vTangentView);
	vec3 vBinormal = cross(vNormal, vTangent);
	vOut = normalize(vTangent * n.x + vBinormal * n.y + vNormal * n.z);
}

//-----------------------------------------------------------------------------
// An object-space map's normal in view space.
void QV7_NormalObjectToView(in sampler2D s,
				   in vec2 uv,
				   in mat3 mNormal,
				   out vec3 vOut)
{
	vec3 n = 2.0 * texture2D(s, uv).xyz - 1.0;
	vOut = normalize(mNormal * n);
}
