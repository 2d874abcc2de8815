#pragma once

#include "content/Json.h"

namespace beatline::tool {

// The JSON Schema (draft 2020-12) of project.json that the editor's forms are built from:
// every key the reader takes, with its description, default and allowed values.
const Json& projectSchema();

} // namespace beatline::tool
