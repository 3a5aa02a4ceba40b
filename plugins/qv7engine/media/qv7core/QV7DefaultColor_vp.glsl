#version 100
// Unlit: the surface's ambient colour.
precision mediump float;
attribute vec4 vertex;
uniform mat4 worldViewProj;
uniform vec4 surfaceAmbient;
varying vec4 colour;
void main()
{
  gl_Position = worldViewProj * vertex;
  colour = surfaceAmbient;
}
