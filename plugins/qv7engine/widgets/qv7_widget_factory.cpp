// Widget factories and their resource groups.
#include "plugins/qv7engine/widgets/qv7_widget_factory.h"

#include <OgreResourceGroupManager.h>

#include "plugins/qv7engine/widgets/qv7_bitmap_widget.h"

namespace QV7 {

namespace {
// Builds the group name in one place, so the constructor and destructor agree on it:
// "BitmapWidget" gives "QV7/Internal/Widgets/BitmapWidget".
std::string groupOf(const std::string& type) { return "QV7/Internal/Widgets/" + type; }
}  // namespace

SWidgetFactory::SWidgetFactory(const std::string& type) : type_(type)
{
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  // Ogre throws when a group name is created twice, hence the check first. The true argument puts
  // the group in the global pool.
  if (!groups.resourceGroupExists(groupOf(type))) groups.createResourceGroup(groupOf(type), true);
}

SWidgetFactory::~SWidgetFactory()
{
  // The pointer form yields null once the resource manager is gone, so a factory that outlives the
  // renderer does nothing here. Destroying a group also removes the resources still in it.
  if (Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr())
    if (groups->resourceGroupExists(groupOf(type_))) groups->destroyResourceGroup(groupOf(type_));
}

// The same string that SWidget::isBitmapType compares with.
SBitmapWidgetFactory::SBitmapWidgetFactory() : SWidgetFactory("BitmapWidget") {}

// The trailing z-order picks the overlay form.
SWidget* SBitmapWidgetFactory::CreateWidgetImpl(SScene* scene, const std::string& name, int32_t x, int32_t y,
                                                uint16_t width, uint16_t height, SViewPort* viewport,
                                                uint32_t zOrder)
{
  return new SBitmapWidget(scene, name, x, y, width, height, viewport, zOrder);
}

SWidget* SBitmapWidgetFactory::CreateWidgetImpl(SScene* scene, const std::string& name, int32_t x, int32_t y,
                                                uint16_t width, uint16_t height, SViewPort* viewport)
{
  return new SBitmapWidget(scene, name, x, y, width, height, viewport);
}

SWidget* SBitmapWidgetFactory::CreateWidgetImpl(SScene* scene, const std::string& name, uint16_t width,
                                                uint16_t height, SMaterial* material, uint16_t technique,
                                                uint16_t pass, uint16_t unit)
{
  return new SBitmapWidget(scene, name, width, height, material, technique, pass, unit);
}

// Pairs with the new in the three creators; SWidget's virtual destructor lets the derived part be
// destroyed through the base pointer.
void SBitmapWidgetFactory::DeleteWidgetImpl(SWidget* widget) { delete widget; }

}  // namespace QV7
