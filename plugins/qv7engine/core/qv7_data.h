// QV7::SData, the base of every engine object a script holds by name: the
// name, fixed for the object's life, and a slot of user values
// (SUserObjectBindings over the type-erased SAny).
//
// The bindings own nothing until first touched: the attributes record is
// made by the first store or read, the keyed map by the first keyed store.
// No engine code stores user values; the slot is there for bindings that
// other engine parts add.
#pragma once
#include <string>
#include <unordered_map>

namespace QV7 {

// A value of any kind, held through a holder that clones itself. Copying
// an SAny clones the holder; destroying one deletes it.
class SAny {
 public:
  class Holder {
   public:
    virtual ~Holder() = default;
    virtual Holder* Clone() const = 0;
  };

  SAny() = default;
  // Takes ownership of the holder (null is the empty value).
  explicit SAny(Holder* holder) : holder_(holder) {}
  SAny(const SAny& other) : holder_(other.holder_ ? other.holder_->Clone() : nullptr) {}
  SAny& operator=(const SAny& other);
  virtual ~SAny() { delete holder_; }

  bool IsEmpty() const { return holder_ == nullptr; }
  const Holder* GetHolder() const { return holder_; }

 private:
  Holder* holder_ = nullptr;
};

class SUserObjectBindings {
 public:
  SUserObjectBindings() = default;
  SUserObjectBindings(const SUserObjectBindings&) = delete;
  SUserObjectBindings& operator=(const SUserObjectBindings&) = delete;
  virtual ~SUserObjectBindings() { Clear(); }

  void SetUserAny(const SAny& value);
  const SAny& GetUserAny();
  void SetUserAny(const std::string& key, const SAny& value);
  // The value under the key, or the shared empty value when none is stored.
  const SAny& GetUserAny(const std::string& key);
  void EraseUserAny(const std::string& key);
  void Clear();

  // Whether the attributes record, and its keyed map, exist.
  bool HasAttributes() const { return attributes_ != nullptr; }
  bool HasUserObjectsMap() const { return attributes_ && attributes_->userObjects; }

  static const SAny msEmptyAny;

 private:
  using UserObjectsMap = std::unordered_map<std::string, SAny>;
  struct Attributes {
    SAny keyless;
    UserObjectsMap* userObjects = nullptr;
    ~Attributes() { delete userObjects; }
  };
  Attributes* attributes();

  Attributes* attributes_ = nullptr;
};

class SData {
 public:
  SData() = default;
  explicit SData(const std::string& name) : name_(name) {}
  SData(const SData&) = delete;
  SData& operator=(const SData&) = delete;
  virtual ~SData() = default;

  std::string GetName() const { return name_; }
  SUserObjectBindings& GetUserObjectBindings() { return bindings_; }
  const SUserObjectBindings& GetUserObjectBindings() const { return bindings_; }

 private:
  const std::string name_;
  SUserObjectBindings bindings_;
};

}  // namespace QV7
