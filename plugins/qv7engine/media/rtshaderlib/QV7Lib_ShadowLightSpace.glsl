//-----------------------------------------------------------------------------
// Program Name: QV7Lib_ShadowLightSpace
// Program Desc: Texture-shadow receivers of the engine's shader-system stage.
// Program Type: Vertex shader
// Language: GLSL
//-----------------------------------------------------------------------------

// The point in a shadow texture's light space.
void QV7_ShadowLightSpace(in mat4 world, in mat4 texViewProj, in vec4 position, out vec4 lightSpace)
{
	lightSpace = texViewProj * (world * position);
}

// The viewer's depth, which the shadows fade by.
void QV7_ShadowViewDepth(in mat4 worldViewProj, in vec4 position, out float depth)
{
	depth = (worldViewProj * position).w;
}
