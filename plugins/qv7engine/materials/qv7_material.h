// QV7::SMaterial, the engine's handle on one renderer material of one
// resource group of a scene. Every technique of the renderer material
// carries its wrapper under the binding "STechnique", every pass its
// wrapper under "SPass"; the material owns the technique wrappers, each
// technique its pass wrappers, and keeps no list of its own.
//
// Every change that affects shading drops what the renderer's shader
// system made for the material, rebuilds the programs the engine wrote for
// its passes and refreshes the shadow passes of each technique, so that
// generated shading always matches the material. Techniques whose scheme
// names "QV7/Internal" anywhere are the engine's own and go in every
// clean-up. VM thread only.
#pragma once
#include <OgreMaterial.h>

#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_data.h"

namespace QV7 {

class SPass;
class SScene;
class STechnique;
class SWidget;

class SMaterial : public SData {
 public:
  SMaterial();
  // The renderer material of the name in the group is wrapped, made when
  // there is none. "BaseWhite" found in another group is wrapped as a
  // clone in this one. With deferBinding the techniques stay unwrapped
  // until _BindTechniquesToOgre (a script compiler is about to fill the
  // material). A renderer exception undoes the wrapper and goes on.
  SMaterial(SScene* scene, const std::string& group, const std::string& name, const bool& deferBinding);
  ~SMaterial() override;

  Ogre::MaterialPtr getOgreMaterialPointer() const { return ogreMaterial_; }
  SScene* GetScene() const { return scene_; }
  std::string GetGroupName() const { return groupName_; }
  unsigned int GetNumTechniques() const;
  // The first renderer technique of that very name; -1 for none.
  int GetTechniqueIndexByName(const std::string& name) const;
  // Null past the count or for a technique without wrapper.
  STechnique* GetTechnique(const unsigned int& index) const;

  SWidget* GetAssociatedWidget() const { return associatedWidget_; }
  // A second widget while one is associated throws the renderer's
  // internal error and keeps the first; null clears.
  void SetAssociatedWidget(SWidget* widget);

  bool GetReceiveShadows() const;
  void SetReceiveShadows(const bool& on);
  bool GetIgnoreSlicePlane() const { return ignoreSlicePlane_; }
  // Cleans up and rebuilds with force, even when the value is held.
  void SetIgnoreSlicePlane(bool on);

  // Whole-material setters: the renderer applies the value to every pass;
  // then the refresh (lighting rebuilds, the others do not).
  void SetLightingEnabled(const bool& on);
  void SetAmbientColor(const int& colour);
  void SetAmbientColor(float r, float g, float b, float a);
  void SetDiffuseColor(const int& colour);
  void SetDiffuseColor(float r, float g, float b, float a);
  void SetSpecularColor(const int& colour);
  void SetSpecularColor(float r, float g, float b, float a);
  void SetSelfIlluminationColor(const int& colour);
  void SetSelfIlluminationColor(float r, float g, float b, float a);
  void SetShininess(const float& value);
  // Passes in points mode take the size; the others keep theirs.
  void SetPointSize(float size);

  // A new renderer technique with its wrapper, at the last index.
  void AddTechnique();
  // Drops the shader system's techniques, then the wrapper at the index:
  // the renderer technique stays, drawn and counted, and the index
  // addresses nothing from then on.
  void RemoveTechnique(const unsigned int& index);

  // rebuild: the engine's generated techniques go too and generated
  // passes rebuild with force.
  void UpdateGeneratedMaterial(bool rebuild);
  // The shader system's techniques and the engine's generated ones go.
  void CleanUpGeneratedTechniques();
  // The engine's generated techniques of a renderer material go; generated
  // passes left rebuild without force (a widget's material at its end).
  static void CleanUpGeneratedTechniques(Ogre::Material* material);

  // A pass of the material became served by engine-written programs
  // (on), or such a pass's wrapper goes (off).
  void _NoteGeneratedPass(SPass* pass, bool on);
  // An engine-served pass regained the programs the engine wrote (kept)
  // or lost them.
  void _NoteKeptPrograms(bool kept) { passesWithoutPrograms_ += kept ? -1 : 1; }

  // Material scripts. Origins, the names scripts were parsed under, are
  // compared byte for byte; paths come in generic form.
  static int CountMaterialsInScript(std::string path);
  // The script anew from every loaded material parsed from it, in any
  // group. An empty path writes nothing.
  static void UpdateMaterialScript(std::string path);
  // This material with the loaded materials of its group from the same
  // script; an empty path is the material's origin, and with neither
  // nothing is written. A material from elsewhere goes last and takes the
  // path as its origin once written. Renderer exceptions go on, after
  // the materials got their generated parts back.
  void WriteMaterialFile(std::string path);
  // Where a script of the path is written: a path that begins with a
  // partition's directory goes to the same remainder under the first
  // partition, its missing directories made; any other path is kept.
  static std::string ScriptOutputPath(const std::string& path);

  void _BindTechniquesToOgre();
  void _UnbindTechniquesToOgre();
  // After a re-parse: the renderer material of the name again, and the
  // sub-entities that showed the old one show it. No such material
  // changes nothing.
  void _UpdateOgreMaterialPointer();

 private:
  // Removes the generated techniques of a material, wrappers first.
  static void removeGeneratedTechniques(Ogre::Material* material);
  void refreshShadows(Ogre::Technique* technique) const;
  // BuildShader on every engine-served pass of the technique, in pass
  // order.
  void buildGeneratedPasses(const Ogre::Technique* technique, bool force) const;

  Ogre::MaterialPtr ogreMaterial_;
  SScene* scene_ = nullptr;
  SWidget* associatedWidget_ = nullptr;
  std::string groupName_;
  bool ignoreSlicePlane_ = false;
  // The engine-served passes, in pass order within each technique: a
  // refresh finds them here, since looking a pass's wrapper up in its
  // bindings costs more than the change itself.
  std::vector<SPass*> generatedPasses_;
  // How many of them lack the programs the engine wrote: only those need
  // an unforced build, so a colour change walks the list only then.
  int passesWithoutPrograms_ = 0;
};

}  // namespace QV7
