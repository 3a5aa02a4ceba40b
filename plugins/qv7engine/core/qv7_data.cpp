/*
 * Copies type-erased values and keeps user values in a record that attributes() builds on demand
 * for stores and reads; erasing and clearing never build one.
 */
#include "plugins/qv7engine/core/qv7_data.h"

namespace QV7 {

const SAny SUserObjectBindings::msEmptyAny;

SAny& SAny::operator=(const SAny& other)
{
  if (this != &other) {
    // Cloning comes before the delete, so a Clone() that throws leaves the old value intact.
    Holder* copy = other.holder_ ? other.holder_->Clone() : nullptr;
    delete holder_;
    holder_ = copy;
  }
  return *this;
}

SUserObjectBindings::Attributes* SUserObjectBindings::attributes()
{
  if (!attributes_) attributes_ = new Attributes();
  return attributes_;
}

void SUserObjectBindings::SetUserAny(const SAny& value) { attributes()->keyless = value; }

const SAny& SUserObjectBindings::GetUserAny() { return attributes()->keyless; }

void SUserObjectBindings::SetUserAny(const std::string& key, const SAny& value)
{
  Attributes* a = attributes();
  if (!a->userObjects) a->userObjects = new UserObjectsMap();
  (*a->userObjects)[key] = value;
}

const SAny& SUserObjectBindings::GetUserAny(const std::string& key)
{
  Attributes* a = attributes();
  if (!a->userObjects) return msEmptyAny;
  const auto it = a->userObjects->find(key);
  // A stored value is returned by reference into the map, valid until its key is erased or Clear()
  // runs.
  return it == a->userObjects->end() ? msEmptyAny : it->second;
}

void SUserObjectBindings::EraseUserAny(const std::string& key)
{
  if (attributes_ && attributes_->userObjects) attributes_->userObjects->erase(key);
}

void SUserObjectBindings::Clear()
{
  delete attributes_;
  // Null lets a later store start afresh and keeps the destructor's Clear() from deleting twice.
  attributes_ = nullptr;
}

}  // namespace QV7
