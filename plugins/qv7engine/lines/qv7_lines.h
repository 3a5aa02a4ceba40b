// QV7::SLines, a renderer object that is its own renderable: a list of
// points drawn as one polyline, or as every other segment when dashed, in
// one colour that the line programs read from custom parameter 0.
//
// Invariant: the geometry is either drawn (the vertex buffer matches the
// points) or cleared (vertex count 0); every change of points clears it and
// only Draw rebuilds it. The dashed flag is read by the rebuild alone. The
// box is infinite once drawn, so a line is never culled. VM thread only.
#pragma once
#include <OgreColourValue.h>
#include <OgreSimpleRenderable.h>

#include <cstdint>
#include <vector>

namespace QV7 {

class SLines : public Ogre::SimpleRenderable {
 public:
  // Materials shared by every line, in the group "QV7/Internal".
  static const char* const kMaterial;
  static const char* const kMaterialNoDepth;

  SLines(const Ogre::ColourValue& colour, bool dashed, bool noDepth);
  ~SLines() override;

  void AddPoint(const Ogre::Vector3& p);
  void AddPoint(float x, float y, float z) { AddPoint(Ogre::Vector3(x, y, z)); }
  // Inserts p after the point at index; the index of the last point, or the
  // count, appends. An index above the count throws SExceptionOutOfBound.
  void AddPoint(uint64_t index, const Ogre::Vector3& p);
  void AddPoint(uint64_t index, float x, float y, float z) { AddPoint(index, Ogre::Vector3(x, y, z)); }
  void AddLine(const Ogre::Vector3& from, const Ogre::Vector3& to);
  void AddLine(float fx, float fy, float fz, float tx, float ty, float tz);
  // An index not below the count throws SExceptionOutOfBound; the points
  // stay as they were.
  const Ogre::Vector3& GetPoint(uint64_t index) const;
  void SetPoint(uint64_t index, const Ogre::Vector3& p);
  void SetPoint(uint64_t index, float x, float y, float z) { SetPoint(index, Ogre::Vector3(x, y, z)); }
  void RemovePoint(uint64_t index);
  uint64_t GetNumberOfPoints() const { return points_.size(); }
  const std::vector<Ogre::Vector3>& GetPoints() const { return points_; }
  void Clear();

  void ClearDraw();
  void Draw();
  bool IsDrawn() const { return drawn_; }

  void SetDashed(bool dashed) { dashed_ = dashed; }
  bool GetDashed() const { return dashed_; }
  void SetColour(const Ogre::ColourValue& colour);
  const Ogre::ColourValue& GetColour() const { return colour_; }

  Ogre::Real getBoundingRadius() const override;
  Ogre::Real getSquaredViewDepth(const Ogre::Camera* camera) const override;

  // Whether both shared materials have been made in this process.
  static bool MaterialsCreated() { return _material_created; }

 private:
  static void createMaterials();

  static bool _material_created;
  std::vector<Ogre::Vector3> points_;
  Ogre::ColourValue colour_;
  bool drawn_ = false;
  bool dashed_;
};

}  // namespace QV7
