/*
 * Implements the inspect command: it reads one playable or package into a Demo and reduces it to a
 * JSON summary of timing, music size and named collections. It prints that summary either as
 * indented JSON or as text. printText walks the summary generically, so a field added to an entry
 * shows in both outputs.
 */
#include "tools/Arguments.h"
#include "tools/Commands.h"

#include <cstdio>

namespace beatline::tool {

namespace {

// Each entry pairs an object's name with its buffer's length; this works for any list whose
// elements have `name` and `buffer`.
template <class T> Json blobEntries(const std::vector<std::unique_ptr<T>>& list) {
    Json entries = Json::array();
    for (const auto& object : list) entries.push_back({{"name", object->name}, {"size", object->buffer->length()}});
    return entries;
}

Json eventEntries(const std::vector<std::unique_ptr<Event>>& events) {
    Json entries = Json::array();
    for (const auto& event : events) {
        Json entry = {{"name", event->name}, {"type", event->type}, {"tracks", event->tracks.size()}};
        // Only event types from kEffectEvent to kGroupEvent carry a beat span and visibility;
        // other types show just their name, type and track count.
        if (event->type >= kEffectEvent && event->type <= kGroupEvent) {
            entry["beats"] = Json::array({event->start_beat, event->end_beat});
            entry["visible"] = event->visible;
        }
        // A group event without a group shows an empty name instead of dereferencing null.
        if (event->type == kGroupEvent) entry["group"] = event->group ? event->group->name : "";
        entries.push_back(std::move(entry));
    }
    return entries;
}

Json groupEntries(const std::vector<std::unique_ptr<EventGroup>>& groups) {
    Json entries = Json::array();
    for (const auto& group : groups) {
        Json members = Json::array();
        // A null member prints as an empty name, so the listed count still matches the group's
        // size.
        for (const Event* member : group->events) members.push_back(member ? member->name : "");
        entries.push_back({{"name", group->name}, {"events", std::move(members)}});
    }
    return entries;
}

// One summary feeds both outputs, so the text and the JSON never disagree.
Json summarize(const Demo& demo) {
    Json collections = Json::object();
    collections["events"] = eventEntries(demo.events);
    collections["event_groups"] = groupEntries(demo.event_groups);
    collections["datas"] = blobEntries(demo.datas);
    return {{"end_beat", demo.end_beat},
            {"bpm", demo.bpm},
            {"beat_offset", demo.beat_offset},
            {"music_size", demo.music->length()},
            {"collections", collections}};
}

// Strings print bare and arrays as bracketed, comma-separated lists whose elements are described
// the same way, e.g. [0, 16] for beats; anything else prints as its JSON text.
std::string describeValue(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_array()) {
        std::string text;
        for (const Json& element : value) text += (text.empty() ? "" : ", ") + describeValue(element);
        return "[" + text + "]";
    }
    return value.dump();
}

void printText(const Json& summary) {
    std::printf("end beat %g, %g bpm, beat offset %g, music %llu bytes\n", summary["end_beat"].get<double>(),
                summary["bpm"].get<double>(), summary["beat_offset"].get<double>(),
                (unsigned long long)summary["music_size"].get<uint64_t>());
    for (const auto& [key, entries] : summary["collections"].items()) {
        std::printf("%s: %zu\n", key.c_str(), entries.size());
        for (const Json& entry : entries) {
            std::printf("  \"%s\"", jsonString(entry, "name").c_str());
            // Fields print in the order the Json object iterates them; `size` gets a bytes unit
            // and `log` gets its own indented line.
            for (const auto& [field, value] : entry.items()) {
                if (field == "name") continue;
                if (field == "size")
                    std::printf("  %s bytes", value.dump().c_str());
                else if (field == "log")
                    std::printf("\n    %s", describeValue(value).c_str());
                else
                    std::printf("  %s: %s", field.c_str(), describeValue(value).c_str());
            }
            std::printf("\n");
        }
    }
}

} // namespace

int inspect(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, {}, {"--json"});
    if (parsed.positional.size() != 1) throw UsageError{"inspect needs one PLAYABLE_OR_PACKAGE"};
    std::unique_ptr<Demo> demo = readDemoFile(parsed.positional[0]);
    const Json summary = summarize(*demo);
    if (parsed.flag("--json"))
        std::printf("%s\n", summary.dump(2).c_str());
    else
        printText(summary);
    return 0;
}

} // namespace beatline::tool
