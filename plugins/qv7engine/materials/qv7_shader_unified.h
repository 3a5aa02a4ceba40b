// QV7::SShaderGeneratorUnified writes one program of a pass, vertex or
// fragment, in the renderer's unified-shader dialect, from the description
// its base computed. ApplyShader finds the program by its name or makes,
// binds and compiles it once, then attaches it to the pass with the pass's
// own values. A program that failed to compile stays registered: every
// pass of its name is left without a program of its kind.
//
// Interpolators, shared by both programs: oNorm (xyz normal, w clip w),
// oTang and oBinormal when normal-mapped, oWp (xyz world position, w clip
// z), oColor with vertex colours, then one oUv per coordinate set while
// the index is at most 7 (vertex) or 6 (fragment).
#pragma once
#include <OgreGpuProgramParams.h>

#include <string>

#include "plugins/qv7engine/materials/qv7_shader_generator.h"

namespace QV7 {

class SShaderGeneratorUnified : public SShaderGenerator {
 public:
  // What a render system compiles: its language, whether samplers get
  // constants of their unit, whether programs name a target profile.
  struct Language {
    const char* name;
    bool samplerConstants;
    bool target;
  };
  static Language LanguageOf(const std::string& renderSystemName);

  SShaderGeneratorUnified(SScene* scene, Ogre::Technique* technique, Ogre::Pass* pass, ShaderType type,
                          bool noSlicePlane);

  void ComputeShaderCode() override;
  std::string GetUniformParams() override;
  std::string GetProgram() override;
  void ApplyShader() override;

  void BuildVertexShader();
  void BuildFragmentShader();

  // The shared slice plane into the constants of every pass that an
  // engine program draws: the renderer copies shared sets only as it
  // draws, after it has sent them, which showed each move a frame late.
  static void PassOnSlicePlane();

 private:
  bool lit() const { return !lightingOff; }
  bool normalMapped() const { return lit() && (config & QV7_MAP_NORMAL); }
  bool reflective() const { return config & QV7_MAP_REFLECTION; }
  bool fresnel() const { return config & QV7_CONFIG_FRESNEL; }
  bool worldNormal() const { return (lit() && !normalMapped()) || (!lit() && reflective()); }
  // The unit of a kind's map, -1 for none.
  int unitOf(ShaderMapType kind) const;
  // The sampler of a kind, null for kinds without one.
  static const char* samplerOf(ShaderMapType kind);
  // "texture2D(name, oUvS.xy" or "textureCube(name, oUvS", unclosed.
  std::string sample(const char* sampler, int unit) const;

  void line(const std::string& text, int tabs = 1);
  void writeHead();
  void bindDefaults(const Ogre::GpuProgramParametersSharedPtr& params) const;
  void setPassValues(const Ogre::GpuProgramParametersSharedPtr& params) const;

  void fragmentUniforms();
  void fragmentInputs();
  void lightLoop();
  void mapsAndLight();
  void reflection();
  void output();
};

// While set, ApplyShader throws the renderer's internal error before it
// looks for its program: tests make a writer fail through it.
bool& QV7shaderWriteFault();

}  // namespace QV7
