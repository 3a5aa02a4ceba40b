#version 300 es
// The eye texture through the lens, darkened by the vignette.
precision mediump float;
in vec2 uv;
in float vignette;
uniform sampler2D eye;
out vec4 fragColour;
void main()
{
  fragColour = vec4(texture(eye, uv).rgb * vignette, 1.0);
}
