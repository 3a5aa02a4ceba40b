#version 300 es
// The surface's colour is the water colour, scaled by how squarely it is
// seen, plus the sun's highlight where the reflected sun meets the eye.
// Under water the colour fills the view, and god rays brighten it toward
// the sun.
precision highp float;
in vec3 worldPosition;
in vec3 worldNormal;
out vec4 fragColour;
uniform vec3 cameraPosition;
uniform vec4 waterColour;     // rgb, opacity
uniform vec4 sunPosition;     // xyz, sun effect on
uniform vec4 sunColour;       // rgb, strength
uniform vec4 sunArea;         // area, under water, god rays on, god rays intensity
uniform vec4 godRaysExposure; // xyz
void main()
{
  vec3 n = normalize(worldNormal);
  vec3 toEye = normalize(cameraPosition - worldPosition);
  vec3 toSun = normalize(sunPosition.xyz - worldPosition);
  vec3 colour;
  if (sunArea.y > 0.5) {
    colour = waterColour.rgb;
    if (sunArea.z > 0.5) {
      float toward = max(dot(-toEye, toSun), 0.0);
      colour += vec3(pow(toward, godRaysExposure.y) * godRaysExposure.x * sunArea.w * 40.0);
    }
  } else {
    if (n.y < 0.0) n = -n;
    float facing = max(dot(n, toEye), 0.0);
    colour = waterColour.rgb * (0.75 + 0.25 * facing);
    if (sunPosition.w > 0.5) {
      vec3 mirrored = reflect(-toSun, n);
      float highlight = pow(max(dot(mirrored, toEye), 0.0), sunArea.x) * sunColour.a;
      colour += sunColour.rgb * highlight;
    }
  }
  fragColour = vec4(colour, 1.0);
}
