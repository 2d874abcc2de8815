#include "timeline/Dispatch.h"

#include "timeline/Evaluation.h"

namespace beatline {

namespace {

// What the frame's decisions lead to in the player: effect draws with the values the
// tracks give, and sound.
class PlayerFrameWork {
  public:
    PlayerFrameWork(const FrameInputs& frame, const PreparedEffects& prepared, const DecodedSamples& samples,
                    FrameScratch& scratch)
        : frame_(frame), prepared_(prepared), samples_(samples), scratch_(scratch) {}

    void updateTexts(const Event& event, float beat, const Event* parent) {
        if (const PreparedEffect* effect = prepared_.find(event.effect))
            beatline::updateTexts(event, beat, parent, frame_.beat, effect->texts, scratch_.text);
    }

    // Draws into the back buffer; the capture keeps it for the effects that sample it.
    void renderInput(Effect& record) {
        PreparedEffect* input = prepared_.find(&record);
        if (!input) return;
        input->pushUniformDefaults();
        input->draw(frame_, EffectValues(), true);
        input->captureScreen(frame_.display);
    }

    void drawEffect(const Event& event, float beat, const Event* parent) {
        PreparedEffect* effect = prepared_.find(event.effect);
        if (!effect) return;
        EffectValues values;
        values.sound = true;
        if (const ShaderProgram* program = event.effect->program) {
            uniformValues(event, *program, beat, parent, scratch_.uniforms);
            values.uniforms = &scratch_.uniforms;
            // A scene's cameras and pose follow the event's own tracks, never a replaying parent's.
            if (event.effect->scene) values.scene = sceneValues(event, beat);
        }
        effect->draw(frame_, values, true);
    }

    // Ignored while the sample counts as playing, so a sample event that stays active
    // for several frames starts its sample once.
    void playSample(AudioSample& sample) {
        if (DecodedSample* decoded = samples_.find(&sample)) decoded->play();
    }

  private:
    const FrameInputs& frame_;
    const PreparedEffects& prepared_;
    const DecodedSamples& samples_;
    FrameScratch& scratch_;
};

} // namespace

std::optional<float> earliestMemberStart(const EventGroup& group) {
    std::optional<float> earliest;
    for (const Event* member : group.events)
        if (member && (!earliest || member->start_beat < *earliest)) earliest = member->start_beat;
    return earliest;
}

Effect* renderFrame(const std::vector<std::unique_ptr<Event>>& events, const FrameInputs& frame,
                    const PreparedEffects& prepared, const DecodedSamples& samples, FrameScratch& scratch) {
    PlayerFrameWork work(frame, prepared, samples, scratch);
    return FrameDispatch<PlayerFrameWork>(work).renderFrame(events, frame.beat);
}

} // namespace beatline
