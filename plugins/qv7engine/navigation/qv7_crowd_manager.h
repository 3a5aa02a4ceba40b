// The owner of a crowd and its characters. Its own update pages a crowd of
// characters around a camera, tile by tile: characters are loaded on the
// tiles that enter the area around the camera and unloaded from those that
// leave it, and characters that walk off the area come back on a border tile.
#pragma once
#include <OgreVector.h>

#include <string>
#include <vector>

#include "plugins/qv7engine/navigation/qv7_character.h"

namespace Ogre {
class Camera;
class SceneManager;
}  // namespace Ogre
class OgreDetourCrowd;
class OgreDetourTileCache;
class OgreRecast;

class CrowdManager {
 public:
  // An area of tiles with both ends included: x from 2 to 6 is five tiles wide, and a default one
  // holds the single tile (0, 0).
  struct NavmeshTileSet {
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // inclusive
    int getXWidth() const { return xMax - xMin + 1; }
    int getYWidth() const { return yMax - yMin + 1; }
    int getNbTiles() const { return getXWidth() * getYWidth(); }
  };
  static constexpr int MAX_CROWD_SIZE = 100;
  static constexpr float RADIUS_EPSILON = 1.0f;

  CrowdManager(OgreDetourTileCache* tileCache, Ogre::SceneManager* sceneManager, Ogre::Camera* camera);
  virtual ~CrowdManager();
  CrowdManager(const CrowdManager&) = delete;
  CrowdManager& operator=(const CrowdManager&) = delete;

  virtual void update(float timeSinceLastFrame);
  // The constructor cannot call this, since a virtual call there does not reach the derived class;
  // it has to be called on the finished object.
  virtual void initAgents() = 0;

  NavmeshTileSet calculatePopulatedArea();
  void updateBorderTiles();
  NavmeshTileSet getExistingArea(NavmeshTileSet area);
  bool tileExists(int tx, int ty);
  bool walkedOffGrid(const Character* character);
  int getNbLoadedTiles();
  int getNbBorderTiles() const { return static_cast<int>(mBorderTiles.size()); }
  Ogre::Vector3 placeAgent(Character* character, int tx, int ty);
  void placeAgentOnRandomBorderTile(Character* character);
  Ogre::Vector3 assignAgentDestination(Character* character);
  Ogre::Vector3 getRandomPositionInNavmeshTile(int tx, int ty);
  Ogre::AxisAlignedBox getNavmeshTileSetBounds(NavmeshTileSet tileSet);
  Ogre::Vector3 getRandomPositionInNavmeshTileSet(NavmeshTileSet tileSet);
  void loadAgents(int tx, int ty, int nbAgents);
  void unloadAgents(int tx, int ty);
  void unloadAgentsOutsideArea(NavmeshTileSet area);
  void updatePagedCrowd(float timeSinceLastFrame);
  void setDebugVisibility(bool visible);
  void debugPrint(const std::string& text);
  static std::string tileToStr(int tx, int ty);
  static std::string tileToStr(Ogre::Vector2 tilePos);

  const NavmeshTileSet& getCurrentArea() const { return mCurrentlyPagedArea; }
  const std::vector<Ogre::Vector2>& getBorderTiles() const { return mBorderTiles; }
  OgreDetourCrowd* getDetourCrowd() { return mDetourCrowd; }
  const std::vector<Character*>& getCharacters() const { return mCharacters; }

 protected:
  bool contains(const NavmeshTileSet& area, const Ogre::Vector2& tile) const;
  // Defined in the .cpp file, so it can be used from there alone.
  template <class Picked>
  int unloadWhere(Picked picked);

  // The tile cache, recast, scene manager and camera are borrowed and not deleted here; the crowd
  // is made by the constructor and deleted by the destructor.
  OgreDetourTileCache* mDetourTileCache;
  OgreRecast* mRecast;
  OgreDetourCrowd* mDetourCrowd;
  Ogre::SceneManager* mSceneMgr;
  Ogre::Camera* mCamera;
  std::vector<Character*> mCharacters;
  // Paging moves a character from one of these two lists to the other, while update and
  // setDebugVisibility walk mCharacters.
  std::vector<Character*> mLoadedCharacters;
  std::vector<Character*> mUnloadedCharacters;
  NavmeshTileSet mCurrentlyPagedArea;
  // These numbers belong together, yet none is derived from another: a distance of 2 gives 2 * 2 +
  // 1 = 5 tiles a side, 25 in the area and 16 on its rim. mNbPagedTiles divides mCrowdSize, so it
  // must not be zero.
  int mPagedAreaDistance = 2;
  int mNbPagedTiles = 25;
  int mNbTilesInBorder = 16;
  int mCrowdSize = MAX_CROWD_SIZE;
  int mDimension = 5;
  // In the unit of update's time step, counted from the last paging.
  float mUpdateBorderAreaInterval = 1.0f;
  float mTimeSinceLastBorderUpdate = 0;
  bool mDebugDraw = false;
  std::vector<Ogre::Vector2> mBorderTiles;
};
