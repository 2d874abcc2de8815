#include "timeline/Dispatch.h"

#include "audio/AudioSample.h"
#include "timeline/Evaluation.h"

namespace beatline {

namespace {

// What the frame's decisions lead to in the player: GL draws and sound.
class PlayerFrameWork {
  public:
    PlayerFrameWork(const FrameInputs& frame, const PreparedEffects& prepared)
        : frame_(frame), prepared_(prepared) {}

    void updateTexts(Event& event, float beat, Event* parent) {
        beatline::updateTexts(event, beat, parent, frame_.beat);
    }

    // Draws into the back buffer; the capture keeps it for the effects that sample it.
    void renderInput(Effect& record) {
        PreparedEffect* input = prepared_.find(&record);
        if (!input) return;
        input->pushUniformDefaults();
        input->draw(frame_, UniformCallback(), true);
        input->captureScreen(frame_.display);
    }

    void drawEffect(Event& event, float beat, Event* parent) {
        PreparedEffect* effect = prepared_.find(event.effect);
        if (!effect) return;
        const bool samplesSound = effect->program && effect->program->locations.sound_texture != -1;
        if (samplesSound) bindSoundUnit(frame_.sound_texture);
        // Captured by reference: one pointer fits std::function's own storage, so
        // handing the callback over allocates nothing.
        const Values values{&event, beat, parent};
        effect->draw(
            frame_,
            [&values](const CompiledProgram& compiled) {
                applyValues(*values.event, compiled, values.beat, values.parent);
            },
            true);
        if (samplesSound) bindSoundUnit(0);
    }

    // Ignored while the sample counts as playing, so a sample event that stays active
    // for several frames starts its sample once.
    void playSample(AudioSample& sample) { sample.play(); }

  private:
    struct Values {
        Event* event;
        float beat;
        Event* parent;
    };

    static void bindSoundUnit(GLuint texture) {
        glActiveTexture(GL_TEXTURE16);
        glBindTexture(GL_TEXTURE_2D, texture);
    }

    const FrameInputs& frame_;
    const PreparedEffects& prepared_;
};

} // namespace

std::optional<float> earliestMemberStart(const EventGroup& group) {
    std::optional<float> earliest;
    for (const Event* member : group.events)
        if (member && (!earliest || member->start_beat < *earliest)) earliest = member->start_beat;
    return earliest;
}

Effect* renderEvent(Event& event, const FrameInputs& frame, const PreparedEffects& prepared, float beat,
                    Event* parent) {
    PlayerFrameWork work(frame, prepared);
    return FrameDispatch<PlayerFrameWork>(work).renderEvent(event, beat, parent);
}

Effect* renderFrame(const std::vector<std::unique_ptr<Event>>& events, const FrameInputs& frame,
                    const PreparedEffects& prepared) {
    PlayerFrameWork work(frame, prepared);
    return FrameDispatch<PlayerFrameWork>(work).renderFrame(events, frame.beat);
}

} // namespace beatline
