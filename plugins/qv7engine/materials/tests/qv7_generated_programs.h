// What the shader system made of a material on its own scheme: the first
// pass of the technique it generated and that pass's fragment program,
// for the tests that read generated programs.
#pragma once
#include <OgreGpuProgram.h>
#include <OgreMaterial.h>
#include <OgreRTShaderSystem.h>
#include <OgreTechnique.h>

#include <string>

inline Ogre::Pass* qv7GeneratedPass(const Ogre::MaterialPtr& m)
{
  for (Ogre::Technique* t : m->getTechniques())
    if (t->getSchemeName() == Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME && t->getNumPasses() > 0)
      return t->getPass(0);
  return nullptr;
}
inline Ogre::GpuProgram* qv7GeneratedFragment(const Ogre::MaterialPtr& m)
{
  Ogre::Pass* p = qv7GeneratedPass(m);
  return p && p->hasFragmentProgram() ? p->getFragmentProgram().get() : nullptr;
}
// Empty without a generated fragment program.
inline std::string qv7FragmentSource(const Ogre::MaterialPtr& m)
{
  Ogre::GpuProgram* program = qv7GeneratedFragment(m);
  return program ? program->getSource() : std::string();
}
