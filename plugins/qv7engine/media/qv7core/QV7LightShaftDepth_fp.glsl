#version 100
// Distance from the light over near + far clip distance.
precision highp float;
uniform vec3 uLightPosition;
uniform float uLightFarClipDistance;
varying vec3 worldPos;
void main()
{
  gl_FragColor = vec4(vec3(length(worldPos - uLightPosition) / uLightFarClipDistance), 1.0);
}
