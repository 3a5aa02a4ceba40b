// The named constants of a pass's programs: listed, bound to the
// renderer's automatic values, or set from a text read by the constant's
// declared type. A name the program does not declare changes nothing.
#include <OgreGpuProgramParams.h>
#include <OgreStringConverter.h>

#include "plugins/qv7engine/materials/qv7_pass.h"

namespace QV7 {

namespace {
// Gives a null pointer when the pass has no program of this type. The functions below test for
// that before they touch a constant, so a pass without programs is accepted and left as it is.
Ogre::GpuProgramParametersSharedPtr parameters(Ogre::Pass* pass, Ogre::GpuProgramType type)
{
  if (!pass->hasGpuProgram(type)) return nullptr;
  return pass->getGpuProgramParameters(type);
}

Ogre::GpuNamedConstants listed(Ogre::Pass* pass, Ogre::GpuProgramType type)
{
  Ogre::GpuProgramParametersSharedPtr params = parameters(pass, type);
  if (!params) return {};
  // The array entries are erased from this copy, so the program's own definitions keep them. A
  // constant known as both "weights" and "weights[0]" comes out once, as "weights".
  Ogre::GpuNamedConstants copy = params->getConstantDefinitions();
  // An array is listed once, under its plain name.
  for (auto it = copy.map.begin(); it != copy.map.end();)
    it = Ogre::StringUtil::endsWith(it->first, "[0]", false) ? copy.map.erase(it) : std::next(it);
  return copy;
}

void bindAuto(Ogre::Pass* pass, Ogre::GpuProgramType type, const std::string& name,
              Ogre::GpuProgramParameters::AutoConstantType constant, unsigned int extra)
{
  Ogre::GpuProgramParametersSharedPtr params = parameters(pass, type);
  // The look-up comes first because setNamedAutoConstant can raise an exception for a name the
  // program does not declare.
  if (params && params->_findNamedConstantDefinition(name)) params->setNamedAutoConstant(name, constant, extra);
}

template <typename Vector>
void setInts(const Ogre::GpuProgramParametersSharedPtr& params, const std::string& name, const Vector& v, size_t n)
{
  // Holds four values, so n must not exceed 4. The cast drops the fraction: 2.9 becomes 2 and -2.9
  // becomes -2.
  int values[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < n; i++) values[i] = static_cast<int>(v[i]);
  // One group of n integers is written. The group size has to be passed because its default is 4,
  // which would write one integer too many for a three-part constant.
  params->setNamedConstant(name, values, 1, n);
}

void setFromText(Ogre::Pass* pass, Ogre::GpuProgramType type, const std::string& name, const std::string& text)
{
  Ogre::GpuProgramParametersSharedPtr params = parameters(pass, type);
  const Ogre::GpuConstantDefinition* def = params ? params->_findNamedConstantDefinition(name) : nullptr;
  if (!def) return;
  using S = Ogre::StringConverter;
  switch (def->constType) {
    case Ogre::GCT_FLOAT1:
      // The test keeps the old value when the text is not a number. The vector and matrix cases
      // have no such test: text they cannot parse writes zeros or the identity matrix.
      if (S::isNumber(text)) params->setNamedConstant(name, S::parseReal(text, 0.0f));
      break;
    case Ogre::GCT_INT1:
      if (S::isNumber(text)) params->setNamedConstant(name, S::parseInt(text, 0));
      break;
    case Ogre::GCT_FLOAT3: params->setNamedConstant(name, S::parseVector3(text, Ogre::Vector3::ZERO)); break;
    // Integer constants take integers: a float vector would be written
    // into the float buffer at the integer one's index.
    case Ogre::GCT_INT3: setInts(params, name, S::parseVector3(text, Ogre::Vector3::ZERO), 3); break;
    case Ogre::GCT_FLOAT4: params->setNamedConstant(name, S::parseVector4(text, Ogre::Vector4::ZERO)); break;
    case Ogre::GCT_INT4: setInts(params, name, S::parseVector4(text, Ogre::Vector4::ZERO), 4); break;
    case Ogre::GCT_MATRIX_4X4: params->setNamedConstant(name, S::parseMatrix4(text, Ogre::Matrix4::IDENTITY)); break;
    // Types without a case, such as two-part vectors and samplers, keep their value.
    default: break;
  }
}
}  // namespace

void SPass::SetVertexProgramAutoParameter(const std::string& name,
                                          Ogre::GpuProgramParameters::AutoConstantType constant, unsigned int extra)
{
  // The value goes straight to the program's parameters; unlike the render state setters, no
  // refresh of the pass follows.
  bindAuto(ogrePass_, Ogre::GPT_VERTEX_PROGRAM, name, constant, extra);
}

void SPass::SetFragmentProgramAutoParameter(const std::string& name,
                                            Ogre::GpuProgramParameters::AutoConstantType constant, unsigned int extra)
{
  bindAuto(ogrePass_, Ogre::GPT_FRAGMENT_PROGRAM, name, constant, extra);
}

void SPass::SetVertexProgramParameter(const std::string& name, const std::string& value)
{
  setFromText(ogrePass_, Ogre::GPT_VERTEX_PROGRAM, name, value);
}

void SPass::SetFragmentProgramParameter(const std::string& name, const std::string& value)
{
  setFromText(ogrePass_, Ogre::GPT_FRAGMENT_PROGRAM, name, value);
}

// Returned by value, so changing the result does not touch the program. Without a vertex program
// the list is empty.
Ogre::GpuNamedConstants SPass::GetVertexProgramParameters() const { return listed(ogrePass_, Ogre::GPT_VERTEX_PROGRAM); }

Ogre::GpuNamedConstants SPass::GetFragmentProgramParameters() const
{
  return listed(ogrePass_, Ogre::GPT_FRAGMENT_PROGRAM);
}

}  // namespace QV7
