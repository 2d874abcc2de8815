#pragma once

#include "content/JsonFwd.h"

namespace beatline {

// The Demo's texts are package texts: Latin-1 bytes. A project document is UTF-8 JSON.
// These convert every string and every member key of a document between the two.

// Package texts as UTF-8, so that any production can be written as JSON.
Json projectFormOf(const Json& packageTexts);

// Project texts as Latin-1. A character above U+00FF has no Latin-1 byte: throws
// ContentError naming the character, the key that holds it and the object.
Json packageTextsOf(const Json& projectForm);

} // namespace beatline
