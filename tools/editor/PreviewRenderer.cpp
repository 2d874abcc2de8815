#include "tools/editor/PreviewRenderer.h"

namespace beatline::tool {

namespace {

// An undecoded sample starts nothing.
void silence(PreparedProduction& production) {
    if (production.withSound) return;
    for (auto& sample : production.stage->production().audio_samples)
        sample->chunk.reset();
}

} // namespace

PreparedProduction prepareProduction(std::unique_ptr<Demo> demo, int width, int height,
                                     const AudioFormat& audio, bool withSound) {
    PreparedProduction prepared;
    prepared.withSound = withSound;
    prepared.stage = std::make_unique<Stage>(std::move(demo),
                                             StageSettings{DisplaySize{width, height, width, height}, audio});
    silence(prepared);
    prepared.stage->warmUp();
    return prepared;
}

std::vector<std::string> reloadPreview(PreparedProduction& production, std::unique_ptr<Demo> next) {
    ReloadResult result = production.stage->reload(std::move(next));
    silence(production);
    return std::move(result.kept_last_good);
}

void drawPreviewFrame(PreparedProduction& production, float beat, SoundAnalysis& analysis,
                      const FrameTarget& target) {
    production.stage->render(beat, analysis, target);
}

} // namespace beatline::tool
