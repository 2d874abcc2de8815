#include "scene/PreparedScene.h"

#include "render/CompiledProgram.h"
#include "scene/AnimationPlayback.h"
#include "scene/Model.h"
#include "scene/Scene.h"
#include "scene/UploadedModel.h"

namespace beatline {

void PreparedScene::drawPass(const CompiledProgram& program, const MeshBindings& bindings,
                             GLuint whiteTexture, GLuint shadowMap, bool shadowPass) {
    scene_.shadow_pass_active = shadowPass;
    draw(program, bindings, whiteTexture, shadowMap);
    scene_.shadow_pass_active = false;
}

void PreparedScene::draw(const CompiledProgram& program, const MeshBindings& bindings, GLuint whiteTexture,
                         GLuint shadowMap) {
    if (!scene_.root_node) return;
    glEnable(GL_DEPTH_TEST);
    // In both passes; shaders must not sample it while the shadow pass writes it.
    glActiveTexture(bindings.shadow_map_unit);
    glBindTexture(GL_TEXTURE_2D, shadowMap);
    if (program.locations.uShadowMapTexture >= 0)
        glUniform1i(program.locations.uShadowMapTexture, GLint(bindings.shadow_map_unit - GL_TEXTURE0));
    glActiveTexture(GL_TEXTURE0);

    Model* model = scene_.root_node->model;
    const Camera* current = scene_.currentCamera();
    if (model && uploaded_ && current) {
        if (uploaded_->joint_buffer) {
            // The pose of this pass: the event's values, the animation among them, were
            // applied just before, so the shadow and the main pass see the same pose.
            uploadJointMatrices(*model, uploaded_->joint_buffer.get());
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
        cameras.light_view = scene_.light_camera->viewMatrix();
        cameras.light_projection = scene_.light_camera->projectionMatrix();
        planNodeDraws(*model, scene_.shadow_pass_active, scratch_, draws_);
        drawNodes(*model, *uploaded_, program, bindings, draws_, cameras, whiteTexture);
    }
    glDisable(GL_DEPTH_TEST);
}

} // namespace beatline
