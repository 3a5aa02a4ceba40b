#version 300 es
// The widget texture with its alpha scaled by the widget's opacity.
precision mediump float;
in vec2 uv;
uniform sampler2D widgetTexture;
uniform float opacity;
out vec4 fragColour;
void main()
{
  vec4 c = texture(widgetTexture, uv);
  fragColour = vec4(c.rgb, c.a * opacity);
}
