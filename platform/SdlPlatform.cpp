/*
 * Runs the desktop platform on SDL. SdlPlatform::start initialises SDL and may register an event
 * watch. Its audio output is opened apart, through openAudio and SdlAudioOutput::open. openWindow
 * goes through openSdlWindow, which sets the GL attributes, creates the window and its context,
 * then loads the GL entry points. pollEvent first reports a quit raised by the background watch,
 * then turns SDL's queue into PlatformEvents through nextSdlEvent. Teardown releases the audio
 * before SDL_Quit.
 */
#include "platform/SdlPlatform.h"

#include "audio/Music.h"
#include "content/Log.h"

#include <GL/glew.h>
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>

namespace beatline {

namespace {
// GLEW reports this when the context is EGL-backed rather than GLX; GL itself works.
constexpr GLenum kGlewNoGlxDisplay = 4;
} // namespace

std::unique_ptr<SdlAudioOutput> SdlAudioOutput::open() {
    const auto open = [] {
        // The && keeps Mix_OpenAudio from running when the audio subsystem did not start.
        return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 1024) == 0;
    };
    if (!open()) {
        // A machine without a sound device still shows the production: the dummy driver
        // mixes in real time into nothing, and the beat clock runs from the timer anyway.
        const std::string reason = Mix_GetError();
        // Whatever half-opened is closed so the retry starts from nothing; SDL only reads the
        // driver variable when the subsystem starts again.
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!open()) {
            logFormat(LogLevel::Failure, "app", "Cannot open the audio output: %s", Mix_GetError());
            return nullptr;
        }
        logFormat(LogLevel::Warning, "app", "No audio output (%s): playing silently", reason.c_str());
    }
    AudioFormat format;
    Uint16 sampleFormat = 0;
    // Asks for the format the mixer actually got, which may differ from the request; the sample
    // format is read but not kept.
    Mix_QuerySpec(&format.frequency, &sampleFormat, &format.channels);
    return std::unique_ptr<SdlAudioOutput>(new SdlAudioOutput(format));
}

SdlAudioOutput::~SdlAudioOutput() {
    // Music and channels are halted while the mixer is still open, before it closes.
    stopAll();
    Mix_CloseAudio();
}

void SdlAudioOutput::startMusic(const ByteBuffer& encoded, SoundAnalysis& analysis, double seconds) {
    // Stops the previous music and every sample first, which is how a start replaces what played
    // before.
    stopAll();
    music_ = beatline::startMusic(encoded, analysis);
    // A position of zero or less, or music that did not decode, starts from the beginning with no
    // seek.
    if (music_.decoded() && seconds > 0.0) Mix_SetMusicPosition(seconds);
}

void SdlAudioOutput::seekMusic(double seconds) {
    if (!music_.decoded()) return;
    // Rewinding first makes the position count from the start of the music rather than from where
    // it is now playing.
    Mix_RewindMusic();
    Mix_SetMusicPosition(std::max(0.0, seconds));
}

void SdlAudioOutput::pauseMusic(bool paused) {
    if (!music_.decoded()) return;
    if (paused)
        Mix_PauseMusic();
    else
        Mix_ResumeMusic();
}

void SdlAudioOutput::stopAll() {
    music_.reset();
    // Channel -1 addresses every channel, so every sample stops.
    Mix_HaltChannel(-1);
}

void setPlayerGlAttributes() {
    // Zero clears any debug or forward-compatible flag an earlier request may have set.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
#ifdef __EMSCRIPTEN__
    // WebGL2: OpenGL ES 3.0, whose shaders the renderer turns the production's into.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
#else
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // Every shader is GLSL 1.50; 3.3 is the oldest core profile every driver offers.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
#endif
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

std::optional<std::string> loadGlFunctions() {
    // Lets GLEW load entry points that a core profile does not list as extensions.
    glewExperimental = GL_TRUE;
    const GLenum status = glewInit();
    // The EGL-backed status still counts as success, because GL works there.
    if (status != GLEW_OK && status != kGlewNoGlxDisplay)
        return std::string(reinterpret_cast<const char*>(glewGetErrorString(status)));
    return std::nullopt;
}

SdlWindow::SdlWindow(SDL_Window* window, void* context) : window_(window), context_(context) {}

SdlWindow::~SdlWindow() {
    // The context is released from this thread before it is deleted, and the window goes last.
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
}

void SdlWindow::makeCurrent() {
    SDL_GL_MakeCurrent(window_, context_);
}

void SdlWindow::present() {
    SDL_GL_SwapWindow(window_);
}

int SdlWindow::width() const {
    int width = 0;
    SDL_GetWindowSize(window_, &width, nullptr);
    return width;
}

int SdlWindow::height() const {
    int height = 0;
    SDL_GetWindowSize(window_, nullptr, &height);
    return height;
}

std::unique_ptr<SdlWindow> openSdlWindow(const WindowRequest& request) {
    setPlayerGlAttributes();
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (request.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (request.hidden) flags |= SDL_WINDOW_HIDDEN;
    // Centered gives centered; hidden and not centered gives 0,0; otherwise the window manager
    // chooses.
    const int position = request.centered ? SDL_WINDOWPOS_CENTERED
                         : request.hidden ? 0
                                          : SDL_WINDOWPOS_UNDEFINED;
    SDL_Window* window =
        SDL_CreateWindow(request.title.c_str(), position, position, request.width, request.height, flags);
    if (!window) throw SystemError("SDL_CreateWindow", std::string("no window: ") + SDL_GetError());
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        const std::string reason = SDL_GetError();
        // No SdlWindow owns the window yet, so it is destroyed here before the throw.
        SDL_DestroyWindow(window);
        throw SystemError("SDL_GL_CreateContext", "no GL context: " + reason);
    }
    // Wrapped before glewInit so that its throw destroys the window and context through
    // ~SdlWindow.
    auto opened = std::make_unique<SdlWindow>(window, context);
    if (const std::optional<std::string> glError = loadGlFunctions())
        throw SystemError("glewInit", "no GL functions: " + *glError);
    if (request.vsync) SDL_GL_SetSwapInterval(1);
    if (!request.cursor) SDL_ShowCursor(SDL_DISABLE);
    return opened;
}

namespace {

// The watch may run on another thread, so it only stores into the atomic flag that pollEvent
// reads.
int SDLCALL watchForBackground(void* backgrounded, SDL_Event* event) {
    if (event->type == SDL_APP_WILLENTERBACKGROUND)
        static_cast<std::atomic<bool>*>(backgrounded)->store(true);
    return 0;
}

} // namespace

SdlPlatform::SdlPlatform(const Options& options) : options_(options) {}

std::unique_ptr<SdlPlatform> SdlPlatform::start(const Options& options) {
    const Uint32 systems = SDL_INIT_TIMER | SDL_INIT_EVENTS | (options.video ? SDL_INIT_VIDEO : 0);
    if (SDL_Init(systems) != 0)
        throw SystemError("SDL_Init", std::string("Failed to initialize SDL: ") + SDL_GetError());
    std::unique_ptr<SdlPlatform> platform(new SdlPlatform(options));
    // The platform's address stays fixed inside its unique_ptr, so the pointer holds until the
    // destructor removes the watch.
    if (options.quitInBackground) SDL_AddEventWatch(watchForBackground, &platform->backgrounded_);
    return platform;
}

SdlPlatform::~SdlPlatform() {
    if (options_.quitInBackground) SDL_DelEventWatch(watchForBackground, &backgrounded_);
    audio_.reset(); // the music stops while the mixer is still open
    SDL_Quit();
}

bool SdlPlatform::openAudio() {
    audio_ = SdlAudioOutput::open();
    return audio_ != nullptr;
}

std::unique_ptr<Window> SdlPlatform::openWindow(const WindowRequest& request) {
    return openSdlWindow(request);
}

int SdlPlatform::desktopWidth() {
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0)
        throw SystemError("SDL_GetDesktopDisplayMode",
                          std::string("SDL_GetDesktopDisplayMode failed: ") + SDL_GetError());
    return desktop.w;
}

std::optional<PlatformEvent> SdlPlatform::pollEvent() {
    // The exchange clears the flag, so one trip to the background gives one Quit.
    if (backgrounded_.exchange(false)) return PlatformEvent{PlatformEvent::Kind::Quit};
    return nextSdlEvent();
}

std::optional<PlatformEvent> nextSdlEvent() {
    SDL_Event event;
    // Events the front end does not act on, such as other keys, are consumed and skipped until one
    // it does act on is found.
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            return PlatformEvent{PlatformEvent::Kind::Quit};
        case SDL_KEYUP:
            if (event.key.keysym.sym == SDLK_ESCAPE) return PlatformEvent{PlatformEvent::Kind::EscapeUp};
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) return PlatformEvent{PlatformEvent::Kind::Close};
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                return PlatformEvent{PlatformEvent::Kind::Resize, event.window.data1, event.window.data2};
            // Every other window event, moves and focus changes included, is reported as Expose.
            return PlatformEvent{PlatformEvent::Kind::Expose};
        default:
            break;
        }
    }
    return std::nullopt;
}

void SdlPlatform::discardEvents() {
    // Pumping first moves events still waiting in the system into SDL's queue, so the flush drops
    // them too.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

double SdlPlatform::nowMs() {
    // Milliseconds since SDL started, which serves as the clock's arbitrary start.
    return double(SDL_GetTicks64());
}

void SdlPlatform::sleepMs(int ms) {
    SDL_Delay(Uint32(ms));
}

AudioOutput* SdlPlatform::audio() {
    return audio_.get();
}

} // namespace beatline
