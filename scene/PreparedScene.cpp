#include "scene/PreparedScene.h"

#include "render/CompiledProgram.h"
#include "scene/Model.h"
#include "scene/Scene.h"
#include "scene/UploadedModel.h"

namespace beatline {

namespace {

const Model* modelOf(const Scene& scene) {
    return scene.root_node ? scene.root_node->model : nullptr;
}

} // namespace

PreparedScene::PreparedScene(const Scene& scene, const UploadedModel* uploaded)
    : scene_(scene), uploaded_(uploaded), light_(Scene::newLightCamera()) {
    if (scene.camera) camera_ = *scene.camera;
    if (const Model* model = modelOf(scene)) pose_ = restPose(*model);
}

void PreparedScene::place(const SceneValues& values) {
    camera_.reset();
    if (scene_.camera) {
        camera_ = *scene_.camera;
        glm::vec3* fields[3] = {&camera_->position, &camera_->direction, &camera_->up};
        for (size_t i = 0; i < values.camera.size(); ++i)
            if (values.camera[i]) (*fields[i / 3])[int(i % 3)] = *values.camera[i];
    }

    light_ = Scene::newLightCamera();
    const float distance = values.light_distance;
    light_.ortho_size = distance;
    light_.znear = 0.01f;
    const glm::vec3 target = camera_ ? camera_->position : glm::vec3(0.0f);
    for (size_t i = 0; i < values.light.size(); ++i) {
        if (!values.light[i]) continue;
        const int axis = int(i);
        light_.position[axis] = *values.light[i] * distance + target[axis];
        light_.direction[axis] = target[axis];
    }

    const Model* model = modelOf(scene_);
    if (model && model->has_animations)
        playAnimation(*model, pose_, values.animation_index, values.animation_position);
}

const Camera* PreparedScene::passCamera(bool shadowPass) {
    if (shadowPass) return &light_;
    const Scene* other = scene_.camera_scene;
    if (!other) return ownCamera();
    const Camera* borrowed = cameraScene_ ? cameraScene_->ownCamera() : other->camera.get();
    if (!scene_.camera_scene_only_direction) return borrowed;
    // The copy is always a direction; the own direction_mode decides how it is read.
    if (camera_ && borrowed)
        camera_->direction =
            borrowed->direction_mode ? borrowed->direction : borrowed->direction - borrowed->position;
    return ownCamera();
}

void PreparedScene::drawPass(const CompiledProgram& program, const MeshBindings& bindings,
                             GLuint whiteTexture, GLuint shadowMap, const SceneValues& values,
                             bool shadowPass) {
    place(values);
    draw(program, bindings, whiteTexture, shadowMap, shadowPass);
}

void PreparedScene::draw(const CompiledProgram& program, const MeshBindings& bindings, GLuint whiteTexture,
                         GLuint shadowMap, bool shadowPass) {
    if (!scene_.root_node) return;
    glEnable(GL_DEPTH_TEST);
    // Shaders must not sample the map while the shadow pass writes it; there its unit holds
    // no texture, as WebGL2 requires of a texture that is also the framebuffer's.
    glActiveTexture(bindings.shadow_map_unit);
    glBindTexture(GL_TEXTURE_2D, shadowPass ? 0 : shadowMap);
    if (program.locations.uShadowMapTexture >= 0)
        glUniform1i(program.locations.uShadowMapTexture, GLint(bindings.shadow_map_unit - GL_TEXTURE0));
    glActiveTexture(GL_TEXTURE0);

    const Model* model = modelOf(scene_);
    const Camera* current = passCamera(shadowPass);
    if (model && uploaded_ && current) {
        if (uploaded_->joint_buffer) {
            // The pose of this pass: placed just before, so the shadow and the main pass
            // see the same pose.
            uploadJointMatrices(*model, pose_, uploaded_->joint_buffer.get());
            // Bound to the indexed point as well, so that each skinned model draws with
            // its own joints, not with those of the model loaded last.
            glBindBufferBase(GL_UNIFORM_BUFFER, 0, uploaded_->joint_buffer.get());
            if (program.matrices_block_index != GL_INVALID_INDEX)
                glUniformBlockBinding(program.gl_program.get(), program.matrices_block_index, 0);
            glBindBuffer(GL_UNIFORM_BUFFER, 0);
        }
        DrawCameras cameras;
        cameras.view = current->viewMatrix();
        cameras.projection = current->projectionMatrix();
        cameras.light_view = light_.viewMatrix();
        cameras.light_projection = light_.projectionMatrix();
        highestPass_ = planNodeDraws(*model, &pose_, shadowPass, scratch_, draws_);
        drawNodes(*model, *uploaded_, program, bindings, draws_, cameras, whiteTexture);
    }
    glDisable(GL_DEPTH_TEST);
}

} // namespace beatline
