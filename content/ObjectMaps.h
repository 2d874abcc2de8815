#pragma once

#include "content/ISerializable.h"

#include <cstdint>
#include <map>
#include <string>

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

// Name to object of one class, for the project form's references; a later object
// with the same name replaces the earlier one.
template <class T> class NameMap {
public:
    void add(const std::string& name, T* object) { objects_[name] = object; }

    T* find(const std::string& name) const {
        auto it = objects_.find(name);
        return it == objects_.end() ? nullptr : it->second;
    }

private:
    std::map<std::string, T*> objects_;
};

} // namespace beatline
