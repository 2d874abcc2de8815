#include "timeline/Dispatch.h"

#include "audio/AudioSample.h"
#include "audio/SoundAnalysis.h"
#include "content/Demo.h"
#include "render/ShaderProgram.h"
#include "render/Texture.h"
#include "timeline/Evaluation.h"

namespace beatline {

namespace {

// What the frame's decisions lead to in the player: GL draws and sound.
class PlayerFrameWork {
  public:
    explicit PlayerFrameWork(const Texture* soundTexture) : soundTexture_(soundTexture) {}

    void updateTexts(Event& event, float beat, Event* parent) { beatline::updateTexts(event, beat, parent); }

    // Draws into the back buffer; the capture keeps it for the effects that sample it.
    void renderInput(Effect& input) {
        input.pushUniformDefaults(nullptr);
        input.draw(UniformCallback(), true);
        input.captureScreen();
    }

    void drawEffect(Event& event, float beat, Event* parent) {
        Effect& effect = *event.effect;
        const bool samplesSound = effect.program && effect.program->locations.sound_texture != -1;
        if (samplesSound) bindSoundUnit(soundTexture_ ? soundTexture_->gl_texture.get() : 0);
        // Captured by reference: one pointer fits std::function's own storage, so
        // handing the callback over allocates nothing.
        const Values values{&event, beat, parent};
        effect.draw([&values](ShaderProgram*) { applyValues(*values.event, values.beat, values.parent); },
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

    const Texture* soundTexture_;
};

} // namespace

std::optional<float> earliestMemberStart(const EventGroup& group) {
    std::optional<float> earliest;
    for (const Event* member : group.events)
        if (member && (!earliest || member->start_beat < *earliest)) earliest = member->start_beat;
    return earliest;
}

Effect* renderEvent(Event& event, const Texture* soundTexture, float beat, Event* parent) {
    PlayerFrameWork work(soundTexture);
    return FrameDispatch<PlayerFrameWork>(work).renderEvent(event, beat, parent);
}

Effect* Demo::render(float beat) {
    // The whole image anew every frame, from the analysis of the latest mixed chunk.
    if (sound_texture && sound_texture->gl_texture) {
        glBindTexture(GL_TEXTURE_2D, sound_texture->gl_texture.get());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSoundTextureWidth, kSoundTextureHeight, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, soundAnalysis().pixels());
    }
    PlayerFrameWork work(sound_texture.get());
    return FrameDispatch<PlayerFrameWork>(work).renderFrame(events, beat);
}

} // namespace beatline
