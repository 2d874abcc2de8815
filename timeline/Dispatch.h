#pragma once

#include "audio/DecodedSample.h"
#include "render/PreparedEffect.h"
#include "timeline/Event.h"
#include "timeline/EventGroup.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace beatline {

// Working space that drawing a frame reuses: the caller keeps it from frame to frame,
// so a steady frame allocates nothing.
struct FrameScratch {
    std::vector<float> uniforms; // one effect draw's declared uniform values
    std::string text;            // one font texture's text
};

// One frame of the timeline at `frame.beat`: prepares every active event, then draws
// every active visible one in list order into the bound framebuffer, each with the
// values its tracks give at the beat (EffectValues), the sound texture among them.
// `prepared` holds the GL side of every effect the events name, the pictures of their
// font textures among it, which get their texts. The records are only read. Gives the
// last effect drawn, or null. Sample events start their sample's decoded form in `samples`.
Effect* renderFrame(const std::vector<std::unique_ptr<Event>>& events, const FrameInputs& frame,
                    const PreparedEffects& prepared, const DecodedSamples& samples, FrameScratch& scratch);

// A group event replays its members this many groups deep at most, so a group that
// contains, directly or not, an event replaying it ends instead of recursing forever.
inline constexpr int kMaxReplayDepth = 8;

// The earliest start among the group's members, onto which a group event maps its own
// start; none for a group without members. Empty members count for nothing.
std::optional<float> earliestMemberStart(const EventGroup& group);

// The decisions of one frame, apart from the work they lead to: which events are
// prepared and drawn, in which order, at which beat and with which parent. `Work` does
// the work, so the same decisions drive GL and sound in the player and plain counters
// in the benchmark:
//   void updateTexts(const Event& event, float beat, const Event* parent);
//   void renderInput(Effect& input);  // drawn with its inputs, then captured
//   void drawEffect(const Event& event, float beat, const Event* parent);
//   void playSample(AudioSample& sample);
// An event whose effect, sample or group did not resolve does nothing.
template <class Work> class FrameDispatch {
  public:
    explicit FrameDispatch(Work& work) : work_(work) {}

    // Prepares every active event, then draws every active visible one in list order.
    // Gives the last effect drawn, or null.
    Effect* renderFrame(const std::vector<std::unique_ptr<Event>>& events, float beat) {
        for (const auto& event : events)
            if (event->isActiveAt(beat)) prepare(*event, beat);
        Effect* last = nullptr;
        for (const auto& event : events)
            if (event->isActiveAt(beat) && event->visible)
                if (Effect* drawn = renderEvent(*event, beat, nullptr)) last = drawn;
        return last;
    }

    Effect* renderEvent(const Event& event, float beat, const Event* parent, int depth = 0) {
        switch (event.type) {
        case kEffectEvent:
            if (!event.effect) return nullptr;
            work_.drawEffect(event, beat, parent);
            return event.effect;
        case kSampleEvent:
            if (event.sample) work_.playSample(*event.sample);
            return nullptr;
        case kGroupEvent:
            return replay(event, beat, depth);
        default:
            return nullptr;
        }
    }

  private:
    // Texts for everything the frame may show, and input effects rendered and captured,
    // even for an invisible event: other events may sample what they leave behind.
    void prepare(const Event& event, float beat) {
        if (event.type == kEffectEvent && event.effect) {
            work_.updateTexts(event, beat, nullptr);
            for (Effect* input : event.effect->effects)
                if (input) work_.renderInput(*input);
        } else if (event.type == kGroupEvent) {
            prepareMembers(event, beat, 0);
        }
    }

    // Every effect member gets its texts at the shifted beat, active or not, so that a
    // member outside its range empties them. A nested group event that will replay at
    // the shifted beat prepares its own members in turn.
    void prepareMembers(const Event& groupEvent, float beat, int depth) {
        if (!groupEvent.group || depth >= kMaxReplayDepth) return;
        const std::optional<float> earliest = earliestMemberStart(*groupEvent.group);
        if (!earliest) return;
        const float shifted = beat - groupEvent.start_beat + *earliest;
        for (const Event* member : groupEvent.group->events) {
            if (!member) continue;
            if (member->type == kEffectEvent && member->effect)
                work_.updateTexts(*member, shifted, &groupEvent);
            else if (member->type == kGroupEvent && member->isActiveAt(shifted))
                prepareMembers(*member, shifted, depth + 1);
        }
    }

    // At beat (start + k) each member behaves as at beat (earliest member start + k),
    // whatever its visible flag; the last effect drawn is the result.
    Effect* replay(const Event& groupEvent, float beat, int depth) {
        if (!groupEvent.group || depth >= kMaxReplayDepth) return nullptr;
        const std::optional<float> earliest = earliestMemberStart(*groupEvent.group);
        if (!earliest) return nullptr;
        const float shifted = beat - groupEvent.start_beat + *earliest;
        Effect* last = nullptr;
        for (const Event* member : groupEvent.group->events)
            if (member && member->isActiveAt(shifted))
                if (Effect* drawn = renderEvent(*member, shifted, &groupEvent, depth + 1)) last = drawn;
        return last;
    }

    Work& work_;
};

} // namespace beatline
