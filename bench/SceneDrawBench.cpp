#include "bench/AllocationCounter.h"
#include "platform/HiddenGlContext.h"
#include "render/CompiledProgram.h"
#include "scene/MeshDrawing.h"
#include "scene/Model.h"
#include "scene/PreparedScene.h"
#include "scene/Scene.h"
#include "scene/UploadedModel.h"

#include "content/Log.h"
#include "content/SideFiles.h"

#include <benchmark/benchmark.h>
#include <tiny_gltf.h>

#include <array>
#include <string>

namespace beatline {
namespace {

// The CPU side of drawing a scene, without a GL context: the GL entry points that
// drawing reaches through GLEW's pointers are replaced by stubs that only count, so
// the figures are the walk, the matrices and the uniform traffic, not the driver.
// The few GL 1.1 calls (enable, bind texture, draw elements) go to the GL library's
// no-op dispatch, which is what a call without a current context does.
namespace stub {

enum Kind { Uniform, Matrix, VertexArray, TextureUnit, BufferBinding, KindCount };
std::array<long, KindCount> calls{};

void GLAPIENTRY uniform1i(GLint, GLint) {
    ++calls[Uniform];
}
void GLAPIENTRY uniform1f(GLint, GLfloat) {
    ++calls[Uniform];
}
void GLAPIENTRY uniform3f(GLint, GLfloat, GLfloat, GLfloat) {
    ++calls[Uniform];
}
void GLAPIENTRY uniform4f(GLint, GLfloat, GLfloat, GLfloat, GLfloat) {
    ++calls[Uniform];
}
void GLAPIENTRY uniformMatrix4fv(GLint, GLsizei, GLboolean, const GLfloat*) {
    ++calls[Matrix];
}
void GLAPIENTRY bindVertexArray(GLuint) {
    ++calls[VertexArray];
}
void GLAPIENTRY activeTexture(GLenum) {
    ++calls[TextureUnit];
}
void GLAPIENTRY bindBuffer(GLenum, GLuint) {
    ++calls[BufferBinding];
}
void GLAPIENTRY bindBufferBase(GLenum, GLuint, GLuint) {
    ++calls[BufferBinding];
}
void GLAPIENTRY uniformBlockBinding(GLuint, GLuint, GLuint) {
    ++calls[BufferBinding];
}

// Installs the stubs for its lifetime and puts back whatever GLEW had.
class Installed {
  public:
    Installed()
        : saved_{__glewUniform1i,        __glewUniform1f,          __glewUniform3f,     __glewUniform4f,
                 __glewUniformMatrix4fv, __glewBindVertexArray,    __glewActiveTexture, __glewBindBuffer,
                 __glewBindBufferBase,   __glewUniformBlockBinding} {
        __glewUniform1i = uniform1i;
        __glewUniform1f = uniform1f;
        __glewUniform3f = uniform3f;
        __glewUniform4f = uniform4f;
        __glewUniformMatrix4fv = uniformMatrix4fv;
        __glewBindVertexArray = bindVertexArray;
        __glewActiveTexture = activeTexture;
        __glewBindBuffer = bindBuffer;
        __glewBindBufferBase = bindBufferBase;
        __glewUniformBlockBinding = uniformBlockBinding;
        calls = {};
    }
    ~Installed() {
        __glewUniform1i = saved_.uniform1i;
        __glewUniform1f = saved_.uniform1f;
        __glewUniform3f = saved_.uniform3f;
        __glewUniform4f = saved_.uniform4f;
        __glewUniformMatrix4fv = saved_.uniformMatrix4fv;
        __glewBindVertexArray = saved_.bindVertexArray;
        __glewActiveTexture = saved_.activeTexture;
        __glewBindBuffer = saved_.bindBuffer;
        __glewBindBufferBase = saved_.bindBufferBase;
        __glewUniformBlockBinding = saved_.uniformBlockBinding;
    }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

  private:
    struct Saved {
        PFNGLUNIFORM1IPROC uniform1i;
        PFNGLUNIFORM1FPROC uniform1f;
        PFNGLUNIFORM3FPROC uniform3f;
        PFNGLUNIFORM4FPROC uniform4f;
        PFNGLUNIFORMMATRIX4FVPROC uniformMatrix4fv;
        PFNGLBINDVERTEXARRAYPROC bindVertexArray;
        PFNGLACTIVETEXTUREPROC activeTexture;
        PFNGLBINDBUFFERPROC bindBuffer;
        PFNGLBINDBUFFERBASEPROC bindBufferBase;
        PFNGLUNIFORMBLOCKBINDINGPROC uniformBlockBinding;
    } saved_;
};

} // namespace stub

const char* const kModels[] = {"Fox/glTF-Binary/Fox.glb", "CesiumMilkTruck/glTF-Binary/CesiumMilkTruck.glb"};

std::string modelPath(int which) {
    return kModels[which];
}

// The model as the project reader loads it, quietly.
std::unique_ptr<Model> loadModel(const std::string& path) {
    const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
    auto model = std::make_unique<Model>();
    model->loadFromFile(path, SideFiles(BEATLINE_TESTDATA_DIR "/gltf"));
    return model;
}

// What uploadModel makes for drawing, without GL: one vertex array name per primitive,
// every primitive drawable. The names are only ever passed to the stubs.
UploadedModel fakeUpload(const Model& model) {
    UploadedModel uploaded;
    GLuint name = 1;
    for (const tinygltf::Mesh& mesh : model.gltf.meshes) {
        uploaded.mesh_vao_ranges.push_back({int32_t(uploaded.vaos.size()), int32_t(mesh.primitives.size())});
        for (size_t k = 0; k < mesh.primitives.size(); ++k) {
            uploaded.vaos.emplace_back(name++);
            uploaded.drawable.push_back(true);
        }
    }
    return uploaded;
}

// A program whose every mesh-drawing uniform is present, so each draw sends all it can.
void locateEveryUniform(CompiledProgram& program) {
    UniformLocations& l = program.locations;
    GLint next = 0;
    for (GLint* location : {&l.nodeIdx, &l.uModelViewProjMatrix, &l.uModelViewMatrix, &l.uNormalMatrix,
                            &l.uModelMatrix, &l.uLightMVPMatrix, &l.uBaseColorFactor, &l.uBaseColorTexture,
                            &l.uMetallicFactor, &l.uRougnessFactor, &l.uMetallicRoughnessTexture,
                            &l.uShadowMapTexture, &l.uIsShadowRenderPass, &l.uTag})
        *location = next++;
}

// The units an effect pass reserves after three inputs of its own.
constexpr MeshBindings kBindings{GL_TEXTURE4, GL_TEXTURE1, GL_TEXTURE2, GL_TEXTURE3};

// One frame of a 3D effect's drawing: the shadow pass and the main pass.
void BM_SceneDrawBothPasses(benchmark::State& state) {
    if (hasGlContext()) {
        state.SkipWithError("runs without a GL context");
        return;
    }
    std::unique_ptr<Model> model = loadModel(modelPath(int(state.range(0))));
    UploadedModel uploaded = fakeUpload(*model);
    CompiledProgram program;
    locateEveryUniform(program);
    Scene scene;
    scene.root_node = std::make_unique<Node>();
    scene.root_node->model = model.get();
    scene.camera = std::make_unique<Camera>();
    PreparedScene drawn(scene, &uploaded);

    const stub::Installed stubs;
    drawn.drawPass(program, kBindings, 0, 0, SceneValues(),
                   true); // the first frame sizes the scratch buffers
    drawn.drawPass(program, kBindings, 0, 0, SceneValues(), false);
    stub::calls = {};
    const long before = bench::allocationCount();
    for (auto _ : state) {
        drawn.drawPass(program, kBindings, 0, 0, SceneValues(), true);
        drawn.drawPass(program, kBindings, 0, 0, SceneValues(), false);
        benchmark::ClobberMemory();
    }
    const double frames = double(state.iterations());
    state.counters["allocations_per_frame"] = double(bench::allocationCount() - before) / frames;
    state.counters["nodes"] = double(model->gltf.nodes.size());
    state.counters["draws_per_frame"] = double(stub::calls[stub::VertexArray]) / frames;
    state.counters["matrix_uniforms_per_frame"] = double(stub::calls[stub::Matrix]) / frames;
    state.counters["other_uniforms_per_frame"] = double(stub::calls[stub::Uniform]) / frames;
    state.SetLabel(kModels[state.range(0)]);
}
BENCHMARK(BM_SceneDrawBothPasses)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Peer: the bare walk over the same node tree, twice, with only the node matrices.
void walk(const tinygltf::Model& document, int node, const glm::mat4& parent, glm::mat4& sink) {
    const glm::mat4 matrix = nodeMatrix(parent, document.nodes[size_t(node)]);
    sink += matrix;
    for (int child : document.nodes[size_t(node)].children)
        walk(document, child, matrix, sink);
}

void BM_NodeWalkAlone(benchmark::State& state) {
    std::unique_ptr<Model> model = loadModel(modelPath(int(state.range(0))));
    const tinygltf::Model& document = model->gltf;
    const std::vector<int>& roots = document.scenes[size_t(std::max(document.defaultScene, 0))].nodes;
    glm::mat4 sink(0.0f);
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass)
            for (int root : roots)
                walk(document, root, glm::mat4(1.0f), sink);
        benchmark::DoNotOptimize(sink);
    }
    state.SetLabel(kModels[state.range(0)]);
}
BENCHMARK(BM_NodeWalkAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Loading a model for drawing: our parse with its checks, then the upload into GL
// buffers and vertex arrays on a hidden context (skipped without a display).
void BM_ModelLoadAndUpload(benchmark::State& state) {
    HiddenGlContext gl(64, 64);
    if (!gl.valid()) {
        state.SkipWithError(("needs a display: " + gl.error()).c_str());
        return;
    }
    const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
    for (auto _ : state) {
        std::unique_ptr<Model> model = loadModel(modelPath(int(state.range(0))));
        const UploadedModel uploaded = uploadModel(*model);
        glFinish();
        benchmark::DoNotOptimize(uploaded.vaos.data());
    }
    state.SetLabel(kModels[state.range(0)]);
}
BENCHMARK(BM_ModelLoadAndUpload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Our parse and checks alone, for the share of the upload above.
void BM_ModelLoadWithoutUpload(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<Model> model = loadModel(modelPath(int(state.range(0))));
        benchmark::DoNotOptimize(model->gltf.buffers.data());
    }
    state.SetLabel(kModels[state.range(0)]);
}
BENCHMARK(BM_ModelLoadWithoutUpload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Peer: tinygltf's own load of the same file, images decoded, nothing else.
void BM_TinyGltfLoadAlone(benchmark::State& state) {
    const std::string path = std::string(BEATLINE_TESTDATA_DIR "/gltf/") + modelPath(int(state.range(0)));
    for (auto _ : state) {
        tinygltf::TinyGLTF loader;
        tinygltf::Model document;
        std::string errors, warnings;
        if (!loader.LoadBinaryFromFile(&document, &errors, &warnings, path)) {
            state.SkipWithError(errors.c_str());
            return;
        }
        benchmark::DoNotOptimize(document.buffers.data());
    }
    state.SetLabel(kModels[state.range(0)]);
}
BENCHMARK(BM_TinyGltfLoadAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace beatline
