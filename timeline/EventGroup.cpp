/*
 * Reads and writes an event group's name and member list in a binary package form and a JSON form,
 * then binds the members to events once the rest is loaded. The binary form keeps one reference
 * per member: fromBinary stores the ids in member_ids, and resolveReferences later swaps them for
 * events looked up in an IdMap. The JSON form lists member names: fromJson reads only the group's
 * name, and resolveNames appends the named events later from a NameIndex. In both paths a member
 * that cannot be found becomes null and keeps its place in the order.
 */
#include "timeline/EventGroup.h"

#include "content/Json.h"
#include "content/Log.h"
#include "timeline/Event.h"

namespace beatline {

namespace {

// The replay skips an empty member; this line says why. A member stored empty on
// purpose (id 0, name "") gets none.
void reportMissingMember(const EventGroup& group, const std::string& reference) {
    logFormat(LogLevel::Warning, LogTopic::Reference, "timeline",
              "Event group \"%s\": no event %s; the member is left empty", group.name.c_str(),
              reference.c_str());
}

} // namespace

Json EventGroup::toJson(const SideFiles*) const {
    Json names = Json::array();
    // An empty member is written as "", which names nothing, so it reads back empty.
    for (const Event* member : events)
        names.push_back(member ? member->name : std::string());
    return {{"name", name}, {"events", std::move(names)}};
}

void EventGroup::toBinary(PackageOut& out) const {
    out.writeString(name);
    out.writeU64(events.size());
    for (const Event* member : events)
        out.writeReference(member);
}

void EventGroup::fromJson(const Json& value, const SideFiles&) {
    name = jsonString(value, "name");
}

void EventGroup::fromBinary(PackageIn& in) {
    name = in.readString("event group name");
    const uint64_t count = in.readCount("event group member count", 8);
    member_ids.resize(size_t(count));
    for (uint64_t& id : member_ids)
        id = in.readReference("event group member");
    // Keeps events the same length as member_ids, all null, so the group is consistent even before
    // resolveReferences runs.
    events.assign(member_ids.size(), nullptr);
}

void EventGroup::resolveReferences(const IdMap& ids) {
    // Rebuilt from member_ids on every call, so resolving twice does not double the list.
    events.clear();
    events.reserve(member_ids.size());
    for (uint64_t id : member_ids) {
        Event* member = ids.find<Event>(id);
        // Id 0 is the reference of a member stored empty, so it gets no warning.
        if (!member && id != 0) reportMissingMember(*this, "with id " + std::to_string(id));
        events.push_back(member);
    }
}

void EventGroup::resolveNames(const Json& value, const NameIndex& names) {
    const Json& members = jsonMember(value, "events");
    // Appends without clearing, so this expects events still empty from fromJson; a missing or
    // non-array "events" leaves no members.
    if (!members.is_array()) return;
    for (const Json& element : members) {
        const std::string memberName = jsonString(element);
        // An empty name is how toJson writes an empty member, so it becomes null without a
        // warning.
        Event* member = memberName.empty() ? nullptr : names.find<Event>(memberName);
        if (!member && !memberName.empty()) reportMissingMember(*this, "named \"" + memberName + "\"");
        events.push_back(member);
    }
}

} // namespace beatline
