#pragma once

#include "render/GlHelpers.h"

#include <utility>

namespace beatline {

// Owns one GL object name and deletes it when replaced or destroyed. Without a
// current context nothing is deleted: the objects died with their context, and the
// tool, which never has one, holds only zeros.
template <class Deleter> class GlObject {
  public:
    GlObject() = default;
    explicit GlObject(GLuint name) : name_(name) {}
    ~GlObject() { reset(); }
    GlObject(GlObject&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
    GlObject& operator=(GlObject&& other) noexcept {
        if (this != &other) reset(std::exchange(other.name_, 0));
        return *this;
    }
    GlObject(const GlObject&) = delete;
    GlObject& operator=(const GlObject&) = delete;

    GLuint get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }

    void reset(GLuint name = 0) {
        if (name_ != 0 && hasGlContext()) Deleter{}(name_);
        name_ = name;
    }

  private:
    GLuint name_ = 0;
};

namespace gl_delete {
struct Texture {
    void operator()(GLuint name) const { glDeleteTextures(1, &name); }
};
struct Buffer {
    void operator()(GLuint name) const { glDeleteBuffers(1, &name); }
};
struct VertexArray {
    void operator()(GLuint name) const { glDeleteVertexArrays(1, &name); }
};
struct Framebuffer {
    void operator()(GLuint name) const { glDeleteFramebuffers(1, &name); }
};
struct Shader {
    void operator()(GLuint name) const { glDeleteShader(name); }
};
struct Program {
    void operator()(GLuint name) const { glDeleteProgram(name); }
};
} // namespace gl_delete

using GlTexture = GlObject<gl_delete::Texture>;
using GlBuffer = GlObject<gl_delete::Buffer>;
using GlVertexArray = GlObject<gl_delete::VertexArray>;
using GlFramebuffer = GlObject<gl_delete::Framebuffer>;
using GlShader = GlObject<gl_delete::Shader>;
using GlProgram = GlObject<gl_delete::Program>;

} // namespace beatline
