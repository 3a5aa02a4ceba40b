#version 300 es
// Red: depth under the water plane over the depth limit; green: distance
// from the camera over the distance limit.
precision highp float;
in vec3 worldPosition;
in vec3 worldNormal;
out vec4 fragColour;
uniform vec3 cameraPosition;
uniform vec4 depthLimits; // water height, depth limit, distance limit
void main()
{
  float depth = clamp((depthLimits.x - worldPosition.y) / max(depthLimits.y, 1e-4), 0.0, 1.0);
  float distance = clamp(length(cameraPosition - worldPosition) / max(depthLimits.z, 1e-4), 0.0, 1.0);
  fragColour = vec4(depth, distance, 0.0, 1.0);
}
