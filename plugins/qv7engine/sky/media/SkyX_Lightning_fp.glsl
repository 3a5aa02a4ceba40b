#version 300 es
precision highp float;
in vec4 tint;
out vec4 fragColour;
void main()
{
  fragColour = vec4(tint.rgb * tint.a, 1.0);
}
