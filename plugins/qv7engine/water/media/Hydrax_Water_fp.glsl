#version 300 es
// The surface mixes the mirrored scene over the water's body: the body is
// the water colour, scaled by how squarely it is seen, over the refracted
// scene; the mirror weighs more at grazing angles. The sun's highlight
// adds where the reflected sun meets the eye. Under water the colour fills
// the view, and god rays brighten it toward the sun.
precision highp float;
in vec3 worldPosition;
in vec3 worldNormal;
in vec4 projected;
out vec4 fragColour;
uniform vec3 cameraPosition;
uniform sampler2D reflectionMap;
uniform sampler2D refractionMap;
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
  // Texture rows run from the top of the screen down.
  vec2 screen = projected.xy / projected.w;
  vec2 uv = clamp(vec2(0.5 + 0.5 * screen.x, 0.5 - 0.5 * screen.y) + n.xz * 0.02, 0.0, 1.0);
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
    vec3 body = waterColour.rgb * (0.75 + 0.25 * facing) + texture(refractionMap, uv).rgb * (1.0 - waterColour.a);
    float mirror = mix(0.5, 1.0, pow(1.0 - facing, 5.0));
    colour = mix(body, texture(reflectionMap, uv).rgb, mirror);
    if (sunPosition.w > 0.5) {
      vec3 mirrored = reflect(-toSun, n);
      float highlight = pow(max(dot(mirrored, toEye), 0.0), sunArea.x) * sunColour.a;
      colour += sunColour.rgb * highlight;
    }
  }
  fragColour = vec4(colour, 1.0);
}
