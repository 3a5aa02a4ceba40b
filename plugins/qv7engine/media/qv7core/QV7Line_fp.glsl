#version 300 es
// The line's one colour.
precision mediump float;
uniform vec4 lineColour;
out vec4 fragColour;
void main()
{
  fragColour = lineColour;
}
