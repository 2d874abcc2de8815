#include "tests/support/Mixer.h"

#include "app/PlayerState.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <stdexcept>
#include <string>

namespace beatline::test {

OpenMixer::OpenMixer() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_TIMER) != 0)
        throw std::runtime_error(std::string("SDL audio: ") + SDL_GetError());
    if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 1024) != 0)
        throw std::runtime_error(std::string("mixer: ") + Mix_GetError());
    Uint16 sdlFormat = 0;
    Mix_QuerySpec(&format.frequency, &sdlFormat, &format.channels);
    player().audio = format;
    Mix_VolumeMusic(MIX_MAX_VOLUME);
}

OpenMixer::~OpenMixer() {
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_TIMER);
}

} // namespace beatline::test
