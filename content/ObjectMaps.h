#pragma once

#include "content/ISerializable.h"

#include <cstdint>
#include <map>
#include <string>
#include <typeindex>
#include <utility>

namespace beatline {

// Object id to object, filled while a package is read and used by the reference
// fix-ups. An id read again replaces the earlier entry, so references go to the
// later object. A lookup that finds an object of another class yields null too.
class IdMap {
  public:
    void add(uint64_t id, ISerializable* object) { objects_[id] = object; }

    template <class T> T* find(uint64_t id) const {
        auto it = objects_.find(id);
        return it == objects_.end() ? nullptr : dynamic_cast<T*>(it->second);
    }

  private:
    std::map<uint64_t, ISerializable*> objects_;
};

// Name to object for the project form's references, with one namespace per class:
// a later object of the same class and name replaces the earlier one.
class NameIndex {
  public:
    template <class T> void add(const std::string& name, T* object) { objects_[{typeid(T), name}] = object; }

    template <class T> T* find(const std::string& name) const {
        auto it = objects_.find({typeid(T), name});
        return it == objects_.end() ? nullptr : static_cast<T*>(it->second);
    }

  private:
    std::map<std::pair<std::type_index, std::string>, void*> objects_;
};

} // namespace beatline
