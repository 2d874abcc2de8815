#pragma once

#include "production/Demo.h"
#include "tools/Check.h"

#include <string>
#include <vector>

namespace beatline::tool {

// What `check --web` adds: each program's shaders as the browser would compile them (the
// GLSL ES rule of render/GlslEs.h), each refusal and each error of glslang's ES validation
// an error of kind "web" at the shader's file and line. `validator` is the glslangValidator
// program; when it cannot run, the rule's refusals are still reported and one warning says
// that the validation was skipped.
std::vector<Finding> browserFindings(const Demo& demo, const std::string& validator = "glslangValidator");

} // namespace beatline::tool
