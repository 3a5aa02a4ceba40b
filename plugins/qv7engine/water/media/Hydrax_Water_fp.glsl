#version 300 es
// The surface mixes the mirrored scene over the water's body: the body is
// the water colour, scaled by how squarely it is seen, over the refracted
// scene; the mirror weighs more at grazing angles. The sun's highlight
// adds where the reflected sun meets the eye. The depth map (red: depth
// under the plane over the depth limit, green: camera distance over the
// distance limit; white where nothing lies under the water) lets the
// shallows show what is under them, fade the surface at its edges, foam
// and carry caustics. Under water the colour fills the view, mirrors the
// scene below at the surface, and god rays brighten it toward the sun.
precision highp float;
in vec3 worldPosition;
in vec3 worldNormal;
in vec4 projected;
out vec4 fragColour;
uniform vec3 cameraPosition;
uniform sampler2D reflectionMap;
uniform sampler2D refractionMap;
uniform sampler2D depthMap;
uniform vec4 waterColour;     // rgb, opacity
uniform vec4 sunPosition;     // xyz, sun effect on
uniform vec4 sunColour;       // rgb, strength
uniform vec4 sunArea;         // area, under water, god rays on, god rays intensity
uniform vec4 godRaysExposure; // xyz, underwater reflections on
uniform vec4 componentsOn;    // foam, depth, smooth, caustics
uniform vec4 foam;            // max distance, scale, start, transparency
uniform vec4 shallows;        // caustics scale, power, end; smoothing power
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
    if (godRaysExposure.w > 0.5) {
      float facing = abs(dot(n, toEye));
      colour = mix(colour, texture(reflectionMap, uv).rgb, mix(0.5, 1.0, pow(1.0 - facing, 5.0)));
    }
    if (sunArea.z > 0.5) {
      float toward = max(dot(-toEye, toSun), 0.0);
      colour += vec3(pow(toward, godRaysExposure.y) * godRaysExposure.x * sunArea.w * 40.0);
    }
  } else {
    if (n.y < 0.0) n = -n;
    float facing = max(dot(n, toEye), 0.0);
    vec2 under = texture(depthMap, uv).rg;
    vec3 refraction = texture(refractionMap, uv).rgb;
    if (componentsOn.w > 0.5) {
      // Light bands on the floor, fading out at the caustics' end depth.
      float ripple = 0.5 + 0.5 * cos(shallows.x * worldPosition.x) * cos(shallows.x * worldPosition.z);
      float fade = clamp(1.0 - under.r / max(shallows.z, 1e-4), 0.0, 1.0);
      refraction *= 1.0 + pow(ripple, shallows.y) * fade;
    }
    vec3 tint = waterColour.rgb * (0.75 + 0.25 * facing);
    vec3 body;
    // The deep and the far both hide what lies under the surface.
    if (componentsOn.y > 0.5) body = mix(refraction, tint, 1.0 - (1.0 - under.r) * (1.0 - under.g));
    else body = tint + refraction * (1.0 - waterColour.a);
    float mirror = mix(0.5, 1.0, pow(1.0 - facing, 5.0));
    colour = mix(body, texture(reflectionMap, uv).rgb, mirror);
    if (sunPosition.w > 0.5) {
      vec3 mirrored = reflect(-toSun, n);
      float highlight = pow(max(dot(mirrored, toEye), 0.0), sunArea.x) * sunColour.a;
      colour += sunColour.rgb * highlight;
    }
    // Where the water meets what stands in it, the surface thins out.
    if (componentsOn.z > 0.5) colour = mix(refraction, colour, clamp(under.r * shallows.w, 0.0, 1.0));
    if (componentsOn.x > 0.5) {
      float distance = length(cameraPosition - worldPosition);
      float band = clamp(1.0 - under.r / max(foam.y, 1e-4), 0.0, 1.0);
      float within = step(foam.z, distance) * step(distance, foam.x);
      colour = mix(colour, vec3(1.0), band * within * foam.w);
    }
  }
  fragColour = vec4(colour, 1.0);
}
