#pragma once

// The JSON type by name only, for headers that pass values around without touching
// them: the library's declarations alone, not its templates. Code that builds, reads or
// converts values includes content/Json.h.
#include <nlohmann/json_fwd.hpp>

namespace beatline {

// The JSON value of the project form. Objects keep their members ordered by key.
using Json = nlohmann::json;

} // namespace beatline
