/*
 * Connects the editor's previews to the player's Stage. Preparing builds a stage at one display
 * size with the given audio format and warms it up. Reloading swaps in a new production, and
 * drawing renders one beat into a target.
 */
#include "tools/editor/PreviewRenderer.h"

namespace beatline::tool {

PreparedProduction prepareProduction(std::unique_ptr<Demo> demo, int width, int height,
                                     const AudioFormat& audio, bool withSound) {
    PreparedProduction prepared;
    prepared.stage = std::make_unique<Stage>(
        std::move(demo), StageSettings{DisplaySize{width, height, width, height}, audio, 0, withSound});
    prepared.stage->warmUp();
    return prepared;
}

std::vector<std::string> reloadPreview(PreparedProduction& production, std::unique_ptr<Demo> next) {
    ReloadResult result = production.stage->reload(std::move(next));
    // Only the kept-last-good messages are passed on; the rest of the reload result is dropped.
    return std::move(result.kept_last_good);
}

void drawPreviewFrame(PreparedProduction& production, float beat, SoundAnalysis& analysis,
                      const FrameTarget& target) {
    production.stage->render(beat, analysis, target);
}

} // namespace beatline::tool
