#pragma once

#include "content/ISerializable.h"
#include "content/ObjectMaps.h"

#include <cstdint>
#include <string>
#include <vector>

namespace beatline {

class Event;

// A named list of events that a group event replays as a unit, shifted in time.
// The members stay in the production's event list and also run there on their own.
class EventGroup : public ISerializable {
  public:
    std::string name; // group events refer to it in the project form
    // In order; a member whose id or name did not resolve is empty (null).
    std::vector<Event*> events;

    // The members' package ids, as stored until resolveReferences replaces them.
    std::vector<uint64_t> member_ids;

    EventGroup() = default;
    explicit EventGroup(PackageIn& in) { EventGroup::fromBinary(in); }
    EventGroup(const Json& value, const SideFiles& files) { EventGroup::fromJson(value, files); }

    Json toJson(const SideFiles* external) const override; // groups have no side files
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;

    void resolveReferences(const IdMap& ids);
    // Appends the event of each name in `value`'s "events", in order.
    void resolveNames(const Json& value, const NameIndex& names);
};

} // namespace beatline
