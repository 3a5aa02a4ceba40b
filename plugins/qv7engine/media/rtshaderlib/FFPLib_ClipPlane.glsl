//-----------------------------------------------------------------------------
// Program Name: FFPLib_ClipPlane
// Program Desc: Slice-plane clip function.
// Program Type: Pixel shader
// Language: GLSL
//-----------------------------------------------------------------------------

//-----------------------------------------------------------------------------
// Drops the fragment on the positive side of the plane (normal xyz,
// distance w). A plane whose normal is all zero cuts nothing.
void FFP_Clip_Plane(in vec4 plane, in vec3 position)
{
	if (plane.xyz != vec3(0.0) && dot(plane.xyz, position) + plane.w > 0.0)
		discard;
}
