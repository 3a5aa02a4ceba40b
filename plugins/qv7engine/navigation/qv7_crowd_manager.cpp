// The paged crowd.
#include "plugins/qv7engine/navigation/qv7_crowd_manager.h"

#include <OgreCamera.h>
#include <OgreLogManager.h>
#include <OgreStringConverter.h>

#include <algorithm>
#include <cstdlib>

#include "plugins/qv7engine/navigation/qv7_detour_crowd.h"
#include "plugins/qv7engine/navigation/qv7_detour_tile_cache.h"

namespace {
// Scales rand() by 1/2^31. Where RAND_MAX is 2^31 - 1, the conversion to float rounds the topmost
// values up and the result is exactly 1, so a caller that turns it into an index has to clamp it.
float unitRandom() { return static_cast<float>(rand()) * (1.0f / 2147483648.0f); }
}  // namespace

// The crowd is built on the mesh that the tile cache's recast holds at this moment, so the tile
// cache has to be built or loaded first.
CrowdManager::CrowdManager(OgreDetourTileCache* tileCache, Ogre::SceneManager* sceneManager, Ogre::Camera* camera)
    : mDetourTileCache(tileCache), mRecast(nullptr), mDetourCrowd(nullptr), mSceneMgr(sceneManager), mCamera(camera)
{
  mRecast = tileCache->getRecast();
  mDetourCrowd = new OgreDetourCrowd(mRecast);
  mCharacters.reserve(MAX_CROWD_SIZE);
  mLoadedCharacters.reserve(mCrowdSize);
  mUnloadedCharacters.reserve(mCrowdSize);
  mBorderTiles.reserve(mNbTilesInBorder);
}

CrowdManager::~CrowdManager() { delete mDetourCrowd; }

// The crowd ticks first, so a character that reads its agent sees this frame's position. The
// paging runs last, on the places the characters have after their updates.
void CrowdManager::update(float timeSinceLastFrame)
{
  mDetourCrowd->updateTick(timeSinceLastFrame);
  for (Character* character : mCharacters) {
    character->update(timeSinceLastFrame);
    if (character->destinationReached()) character->updateDestination(mRecast->getRandomNavMeshPoint(), false);
  }
  updatePagedCrowd(timeSinceLastFrame);
}

bool CrowdManager::contains(const NavmeshTileSet& area, const Ogre::Vector2& tile) const
{
  const int x = static_cast<int>(tile.x), y = static_cast<int>(tile.y);
  return x >= area.xMin && x <= area.xMax && y >= area.yMin && y <= area.yMax;
}

// A square of tiles round the camera's tile, without regard to the grid's edges: with a distance
// of 2 and the camera on tile (1, 7), x runs from -1 to 3 and y from 5 to 9. Without a camera the
// world origin is the centre.
CrowdManager::NavmeshTileSet CrowdManager::calculatePopulatedArea()
{
  const Ogre::Vector3 at = mCamera ? mCamera->getDerivedPosition() : Ogre::Vector3::ZERO;
  const Ogre::Vector2 tile = mDetourTileCache->getTileAtPos(at);
  NavmeshTileSet area;
  area.xMin = static_cast<int>(tile.x) - mPagedAreaDistance;
  area.xMax = static_cast<int>(tile.x) + mPagedAreaDistance;
  area.yMin = static_cast<int>(tile.y) - mPagedAreaDistance;
  area.yMax = static_cast<int>(tile.y) + mPagedAreaDistance;
  return area;
}

// Clips the area to the grid: x from -1 to 3 becomes 0 to 3. An area wholly off the grid ends up
// with a minimum above its maximum, so loops over it run zero times.
CrowdManager::NavmeshTileSet CrowdManager::getExistingArea(NavmeshTileSet area)
{
  area.xMin = std::max(area.xMin, 0);
  area.yMin = std::max(area.yMin, 0);
  area.xMax = std::min(area.xMax, mDetourTileCache->getTilesWide() - 1);
  area.yMax = std::min(area.yMax, mDetourTileCache->getTilesHigh() - 1);
  return area;
}

bool CrowdManager::tileExists(int tx, int ty) { return mDetourTileCache->tileExists(tx, ty); }

bool CrowdManager::walkedOffGrid(const Character* character)
{
  return !contains(mCurrentlyPagedArea, mDetourTileCache->getTileAtPos(character->getNodePosition()));
}

// Only the first and the last column of the area hold border tiles.
void CrowdManager::updateBorderTiles()
{
  // When the clipped area is one column wide, each of its tiles goes in twice, which leaves the
  // odds between the tiles equal.
  mBorderTiles.clear();
  const NavmeshTileSet area = getExistingArea(mCurrentlyPagedArea);
  for (int y = area.yMin; y <= area.yMax; y++) {
    if (tileExists(area.xMin, y)) mBorderTiles.push_back(Ogre::Vector2(area.xMin, y));
    if (tileExists(area.xMax, y)) mBorderTiles.push_back(Ogre::Vector2(area.xMax, y));
  }
}

int CrowdManager::getNbLoadedTiles()
{
  const NavmeshTileSet area = getExistingArea(mCurrentlyPagedArea);
  int count = 0;
  for (int x = area.xMin; x <= area.xMax; x++)
    for (int y = area.yMin; y <= area.yMax; y++)
      if (tileExists(x, y)) count++;
  return count;
}

Ogre::Vector3 CrowdManager::placeAgent(Character* character, int tx, int ty)
{
  const Ogre::Vector3 position = getRandomPositionInNavmeshTile(tx, ty);
  character->load(position);
  character->randomizeAnimationPosition();
  assignAgentDestination(character);
  return position;
}

void CrowdManager::placeAgentOnRandomBorderTile(Character* character)
{
  if (mBorderTiles.empty()) return;
  const size_t i = static_cast<size_t>(static_cast<float>(mBorderTiles.size()) * unitRandom());
  // unitRandom can return 1, which would make i equal the size, one past the end; the min brings
  // it back to the last tile.
  const Ogre::Vector2 tile = mBorderTiles[std::min(i, mBorderTiles.size() - 1)];
  placeAgent(character, static_cast<int>(tile.x), static_cast<int>(tile.y));
}

Ogre::Vector3 CrowdManager::assignAgentDestination(Character* character)
{
  const Ogre::Vector3 destination = mRecast->getRandomNavMeshPoint();
  character->updateDestination(destination, false);
  return destination;
}

// Asks for a point in the circle that fits the tile, shortened by RADIUS_EPSILON to keep clear of
// the neighbours. A tile of 48 cells of 0.5 is 24 wide and gives a radius of 24 / 2 - 1 = 11.
Ogre::Vector3 CrowdManager::getRandomPositionInNavmeshTile(int tx, int ty)
{
  const Ogre::AxisAlignedBox box = mDetourTileCache->getTileBounds(tx, ty);
  const float radius = mDetourTileCache->getTileSize() * mDetourTileCache->getConfig().cs / 2 - RADIUS_EPSILON;
  return mRecast->getRandomNavMeshPointInCircle(box.getCenter(), radius);
}

Ogre::AxisAlignedBox CrowdManager::getNavmeshTileSetBounds(NavmeshTileSet tileSet)
{
  const Ogre::AxisAlignedBox first = mDetourTileCache->getTileBounds(tileSet.xMin, tileSet.yMin);
  const Ogre::AxisAlignedBox last = mDetourTileCache->getTileBounds(tileSet.xMax, tileSet.yMax);
  return Ogre::AxisAlignedBox(first.getMinimum(), last.getMaximum());
}

Ogre::Vector3 CrowdManager::getRandomPositionInNavmeshTileSet(NavmeshTileSet tileSet)
{
  const Ogre::AxisAlignedBox bounds = getNavmeshTileSetBounds(tileSet);
  const float radius =
      (mDetourTileCache->getTileSize() / 2.0f) * tileSet.getNbTiles() * mDetourTileCache->getConfig().cs - 1;
  return mRecast->getRandomNavMeshPointInCircle(bounds.getCenter(), radius);
}

// Takes characters from the back of the unloaded list and stops early when it runs out, so a tile
// can get fewer than nbAgents.
void CrowdManager::loadAgents(int tx, int ty, int nbAgents)
{
  if (!tileExists(tx, ty)) {
    debugPrint("Will not load agents on tile " + tileToStr(tx, ty) + ": does not exist.");
    return;
  }
  int loaded = 0;
  while (loaded < nbAgents && !mUnloadedCharacters.empty()) {
    Character* character = mUnloadedCharacters.back();
    mUnloadedCharacters.pop_back();
    placeAgent(character, tx, ty);
    mLoadedCharacters.push_back(character);
    loaded++;
  }
  debugPrint("Loaded " + std::to_string(loaded) + " agents on tile " + tileToStr(tx, ty) + ".");
}

// Unloads the loaded characters whose tile the test picks; how many.
template <class Picked>
int CrowdManager::unloadWhere(Picked picked)
{
  // erase returns the entry after the removed one, so the loop steps on by itself only past a
  // character it keeps. A picked one changes lists within the same pass.
  int unloaded = 0;
  for (auto it = mLoadedCharacters.begin(); it != mLoadedCharacters.end();) {
    if (!picked(mDetourTileCache->getTileAtPos((*it)->getNodePosition()))) {
      ++it;
      continue;
    }
    (*it)->unLoad();
    mUnloadedCharacters.push_back(*it);
    it = mLoadedCharacters.erase(it);
    unloaded++;
  }
  return unloaded;
}

void CrowdManager::unloadAgents(int tx, int ty)
{
  if (!tileExists(tx, ty)) return;
  const int unloaded = unloadWhere(
      [&](const Ogre::Vector2& tile) { return static_cast<int>(tile.x) == tx && static_cast<int>(tile.y) == ty; });
  debugPrint("Unloaded " + std::to_string(unloaded) + " agents from tile " + tileToStr(tx, ty) + ".");
}

void CrowdManager::unloadAgentsOutsideArea(NavmeshTileSet area)
{
  const int unloaded = unloadWhere([&](const Ogre::Vector2& tile) { return !contains(area, tile); });
  debugPrint("Unloaded " + std::to_string(unloaded) + " agents.");
}

// While the camera's area is unchanged, characters that left it go back to a border tile. A shift
// of at most one tile per axis waits until mUpdateBorderAreaInterval has passed since the last
// paging, so a camera on a tile edge does not reload tiles each frame. A larger shift is paged at
// once.
void CrowdManager::updatePagedCrowd(float timeSinceLastFrame)
{
  mTimeSinceLastBorderUpdate += timeSinceLastFrame;
  const NavmeshTileSet area = calculatePopulatedArea();
  // The minimum corners are enough to compare, since mPagedAreaDistance fixes the area's width and
  // height.
  if (area.xMin == mCurrentlyPagedArea.xMin && area.yMin == mCurrentlyPagedArea.yMin) {
    for (Character* character : mLoadedCharacters) {
      if (!walkedOffGrid(character)) continue;
      const Ogre::Vector3 oldPosition = character->getNodePosition();
      const Ogre::Vector2 oldTile = mDetourTileCache->getTileAtPos(oldPosition);
      character->unLoad();
      placeAgentOnRandomBorderTile(character);
      const Ogre::Vector3 newPosition = character->getNodePosition();
      debugPrint("Agent " + std::to_string(character->getAgentID()) + " walked off grid (" +
                 Ogre::StringConverter::toString(oldPosition) + "   " + tileToStr(oldTile) +
                 ") placed on new random tile " + tileToStr(mDetourTileCache->getTileAtPos(newPosition)) + "  " +
                 Ogre::StringConverter::toString(newPosition));
    }
    unloadAgentsOutsideArea(area);
    return;
  }
  if (std::abs(area.xMin - mCurrentlyPagedArea.xMin) <= 1 && std::abs(area.yMin - mCurrentlyPagedArea.yMin) <= 1 &&
      mTimeSinceLastBorderUpdate <= mUpdateBorderAreaInterval)
    return;
  // Unloading comes first because it refills mUnloadedCharacters, from which loadAgents draws.
  // When the camera moves one tile in x, five tiles enter and each asks for 100 / 25 = 4
  // characters.
  unloadAgentsOutsideArea(area);
  for (int x = area.xMin; x <= area.xMax; x++)
    for (int y = area.yMin; y <= area.yMax; y++)
      if (!contains(mCurrentlyPagedArea, Ogre::Vector2(x, y))) loadAgents(x, y, mCrowdSize / mNbPagedTiles);
  // Set after the loop, which needs the old area to find the new tiles, and before
  // updateBorderTiles, which reads it.
  mCurrentlyPagedArea = area;
  mTimeSinceLastBorderUpdate = 0;
  updateBorderTiles();
}

void CrowdManager::setDebugVisibility(bool visible)
{
  mDebugDraw = visible;
  for (Character* character : mCharacters) character->setDebugVisibility(visible);
}

void CrowdManager::debugPrint(const std::string& text)
{
  if (mDebugDraw) Ogre::LogManager::getSingleton().logMessage(text);
}

std::string CrowdManager::tileToStr(int tx, int ty)
{
  return "(" + std::to_string(tx) + ", " + std::to_string(ty) + ")";
}

std::string CrowdManager::tileToStr(Ogre::Vector2 tilePos)
{
  return tileToStr(static_cast<int>(tilePos.x), static_cast<int>(tilePos.y));
}
