// QV7::STechnique, the engine's handle on one technique of a wrapped
// material, bound on it under "STechnique". It owns a wrapper for every
// pass, bound under "SPass". A technique written for the default scheme
// is moved to the engine's "QV7_LEGACY" when wrapped, so viewports find no
// technique of their scheme and the root's resolver makes one; the scheme
// after that move is kept for the root's full rebuild. VM thread only.
#pragma once
#include <OgreTechnique.h>

#include <string>

#include "plugins/qv7engine/core/qv7_data.h"

namespace QV7 {

class SMaterial;
class SPass;

// The engine's scheme for techniques written for the default one.
extern const char* const QV7_LEGACY_SCHEME;

// Empty, "Default", "default" or the render system's default viewport
// scheme.
bool QV7isDefaultScheme(const std::string& scheme);

class STechnique : public SData {
 public:
  STechnique();
  // Named as the renderer technique, or after its index when unnamed;
  // wraps every pass and refreshes the technique's shadow passes.
  STechnique(SMaterial* material, Ogre::Technique* technique);
  // Deletes the pass wrappers and erases the binding; the renderer
  // technique stays.
  ~STechnique() override;

  Ogre::Technique* GetOgreTechniquePointer() const { return ogreTechnique_; }
  SMaterial* GetParentMaterial() const { return parentMaterial_; }
  unsigned int GetNumPasses() const;
  int GetPassIndexByName(const std::string& name) const;
  SPass* GetPass(const unsigned int& index) const;
  void AddPass();
  // The pass wrapper goes; the renderer pass stays and the index
  // addresses nothing.
  void RemovePass(const unsigned int& index);
  // A default scheme is stored as "QV7_LEGACY"; nothing is refreshed.
  void SetSchemeName(std::string scheme);
  std::string GetOriginalScheme() const { return originalScheme_; }
  void UpdateGeneratedTech(bool rebuild);
  void SetPointSize(float size);

 private:
  Ogre::Technique* ogreTechnique_ = nullptr;
  SMaterial* parentMaterial_ = nullptr;
  std::string originalScheme_;
};

// The key of a technique's wrapper in its user bindings, kept as a
// string so that lookups, made at every refresh, build none.
extern const std::string QV7_TECHNIQUE_BINDING;
// The wrapper bound on a renderer technique, null for none.
STechnique* QV7boundTechnique(const Ogre::Technique* technique);

}  // namespace QV7
