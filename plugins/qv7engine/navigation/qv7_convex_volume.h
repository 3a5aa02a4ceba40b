// A convex area carved into navigation tiles: corner points (x and z shape
// it), a height range, bounds and the area code (0 makes it unwalkable).
#pragma once
#include <OgreAxisAlignedBox.h>
#include <OgreVector.h>

class InputGeom;

class ConvexVolume {
 public:
  static constexpr int MAX_CONVEXVOL_PTS = 90;

  ConvexVolume() = default;
  // The convex hull in x and z of the geometry's vertices, grown by offset.
  ConvexVolume(InputGeom* geom, float offset);
  // The box's four corners, grown by offset in x and z.
  ConvexVolume(const Ogre::AxisAlignedBox& box, float offset);
  virtual ~ConvexVolume() = default;

  void move(const Ogre::Vector3& t);

  float verts[MAX_CONVEXVOL_PTS * 3] = {};
  int nverts = 0;
  float hmin = 0, hmax = 0;
  float bmin[3] = {}, bmax[3] = {};
  int area = 0;
};
