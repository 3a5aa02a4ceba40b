// QV7::SShaderGenerator describes one renderer pass for shader generation.
// For now it only names the map kinds that the pass wrapper gives texture
// units; the description and the writers build on them.
#pragma once

namespace QV7 {

class SShaderGenerator {
 public:
  enum ShaderType { SHADER_VERTEX = 0, SHADER_FRAGMENT = 1, SHADER_RTSS = 2 };
  // One bit each; 512 is no kind (it is the Fresnel bit of a description).
  enum ShaderMapType : int {
    QV7_MAP_NONE = 1,
    QV7_MAP_AMBIENT = 2,
    QV7_MAP_DIFFUSE = 4,
    QV7_MAP_BUMP = 8,
    QV7_MAP_NORMAL = 16,
    QV7_MAP_SPECULAR = 32,
    QV7_MAP_SHININESS = 64,
    QV7_MAP_EMISSIVE = 128,
    QV7_MAP_REFLECTION = 256,
    QV7_MAP_REFMASK = 1024,
    QV7_MAP_OPACITY = 2048,
    QV7_MAP_ROUGHNESS = 4096,
  };
};

}  // namespace QV7
