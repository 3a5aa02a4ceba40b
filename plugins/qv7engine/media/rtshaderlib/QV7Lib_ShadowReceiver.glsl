//-----------------------------------------------------------------------------
// Program Name: QV7Lib_ShadowReceiver
// Program Desc: Texture-shadow receivers of the engine's shader-system stage.
// Program Type: Pixel shader
// Language: GLSL
//-----------------------------------------------------------------------------

// Nothing is shadowed where the alpha texture is transparent.
void QV7_ShadowAlpha(in sampler2D alphaMap, in vec2 uv)
{
	if (texture2D(alphaMap, uv).a < 0.5)
		discard;
}

// Lit by this texture unless it holds a caster nearer the light; a point
// outside the texture's light volume is lit by it.
void QV7_ShadowLitBy(in sampler2D shadowMap, in vec4 lightSpace, inout float lit)
{
	vec3 c = lightSpace.xyz / lightSpace.w;
	if (c.x < 0.0 || c.x > 1.0 || c.y < 0.0 || c.y > 1.0 || c.z > 1.0)
		return;
	if (c.z - 0.005 > texture2D(shadowMap, c.xy).r)
		lit = 0.0;
}

// The shadow colour where not lit, fading out from fogParams.y to
// fogParams.z of the viewer's depth (fogParams.w = 1 / (z - y)).
void QV7_ShadowApply(in float lit, in float depth, in vec4 fogParams, in vec4 shadowColour, out vec4 colour)
{
	float fade = clamp((depth - fogParams.y) * fogParams.w, 0.0, 1.0);
	colour = vec4(mix(shadowColour.rgb, vec3(1.0), max(lit, fade)), 1.0);
}
