#include "render/GlslEs.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <vector>

namespace beatline {

namespace {

constexpr int kFirstCoreVersion = 130; // in/out in place of attribute and varying
constexpr const char* kFragColor = "beatline_FragColor";

constexpr const char* kPrecisions =
    "precision highp float; precision highp int; precision highp sampler2D; precision highp sampler3D; "
    "precision highp samplerCube; precision highp sampler2DShadow; precision highp samplerCubeShadow; "
    "precision highp sampler2DArray; precision highp sampler2DArrayShadow; precision highp isampler2D; "
    "precision highp isampler3D; precision highp isamplerCube; precision highp isampler2DArray; "
    "precision highp usampler2D; precision highp usampler3D; precision highp usamplerCube; "
    "precision highp usampler2DArray;";

struct Renamed {
    std::string_view desktop;
    std::string_view es;
};
constexpr Renamed kRenamedCalls[] = {
    {"texture2D", "texture"}, {"texture2DProj", "textureProj"}, {"texture2DLod", "textureLod"},
    {"texture3D", "texture"}, {"textureCube", "texture"},       {"textureCubeLod", "textureLod"},
};

bool identifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// `line` with every whole identifier `from` replaced by `to`; `found` is set when any was.
std::string replaceIdentifier(const std::string& line, std::string_view from, std::string_view to,
                              bool& found) {
    std::string out;
    size_t at = 0;
    while (true) {
        const size_t hit = line.find(from, at);
        if (hit == std::string::npos) break;
        const size_t end = hit + from.size();
        const bool whole = (hit == 0 || !identifierChar(line[hit - 1])) &&
                           (end == line.size() || !identifierChar(line[end]));
        out.append(line, at, hit - at);
        out.append(whole ? to : from);
        found = found || whole;
        at = end;
    }
    out.append(line, at);
    return out;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Where the "#version" directive is: the first line that is not blank or a comment, when
// it is that directive; -1 otherwise. Block comments are followed across lines.
int versionLineIndex(const std::vector<std::string>& lines) {
    bool inComment = false;
    for (size_t index = 0; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        size_t at = 0;
        while (at < line.size()) {
            if (inComment) {
                const size_t close = line.find("*/", at);
                if (close == std::string::npos) {
                    at = line.size();
                    break;
                }
                inComment = false;
                at = close + 2;
            } else if (std::isspace(static_cast<unsigned char>(line[at]))) {
                ++at;
            } else if (line.compare(at, 2, "//") == 0) {
                at = line.size();
            } else if (line.compare(at, 2, "/*") == 0) {
                inComment = true;
                at += 2;
            } else {
                const size_t hash = line.find_first_not_of(" \t", line[at] == '#' ? at + 1 : at);
                const bool version =
                    line[at] == '#' && hash != std::string::npos && line.compare(hash, 7, "version") == 0;
                return version ? int(index) : -1;
            }
        }
    }
    return -1;
}

struct Version {
    int number = 0;
    bool es = false;
};

Version parseVersion(const std::string& line) {
    const size_t at = line.find("version") + 7;
    std::istringstream words(line.substr(at));
    Version version;
    std::string profile;
    words >> version.number >> profile;
    version.es = profile == "es";
    return version;
}

// Whether a line from `first` on declares an output variable: "out" as the first word of a
// declaration, after any layout() and interpolation qualifiers.
bool declaresOutput(const std::vector<std::string>& lines, size_t first) {
    for (size_t index = first; index < lines.size(); ++index) {
        std::istringstream words(lines[index]);
        std::string word;
        while (words >> word) {
            if (word.rfind("layout", 0) == 0) {
                // layout(...) may hold spaces: skip to its closing parenthesis.
                while (word.find(')') == std::string::npos && words >> word) {
                }
                continue;
            }
            if (word == "flat" || word == "smooth" || word == "noperspective" || word == "highp" ||
                word == "mediump" || word == "lowp")
                continue;
            if (word == "out") return true;
            break;
        }
    }
    return false;
}

GlslEsShader refuse(const std::string& file, const std::string& why) {
    GlslEsShader shader;
    shader.refusal = file + ": the browser cannot take it: " + why +
                     "; it takes shaders written for \"#version 130\" or later (in and out variables, a "
                     "declared colour output), such as \"#version 150\"";
    return shader;
}

} // namespace

GlslEsShader toGlslEs(const ResolvedSource& desktop, ShaderStage stage, const std::string& file) {
    std::vector<std::string> lines = splitLines(desktop.text);
    const int versionAt = versionLineIndex(lines);
    if (versionAt < 0) return refuse(file, "it has no \"#version\" line, so it is GLSL 1.10");
    const Version version = parseVersion(lines[versionAt]);
    if (version.es && version.number == 300) return {true, desktop, ""};
    if (version.es || version.number < kFirstCoreVersion)
        return refuse(file, "it is \"" + lines[versionAt] + "\"");

    bool writesFragColor = false;
    for (size_t index = versionAt + 1; index < lines.size(); ++index) {
        bool renamed = false;
        for (const Renamed& call : kRenamedCalls)
            lines[index] = replaceIdentifier(lines[index], call.desktop, call.es, renamed);
        if (stage == ShaderStage::Fragment)
            lines[index] = replaceIdentifier(lines[index], "gl_FragColor", kFragColor, writesFragColor);
    }
    std::string added = kPrecisions;
    // A shader with an output of its own writes gl_FragColor only where the preprocessor drops
    // it (desktop GLSL forbids both in one program): a second output would need locations.
    if (writesFragColor && !declaresOutput(lines, versionAt + 1))
        added += std::string(" out highp vec4 ") + kFragColor + ";";
    lines[versionAt] = "#version 300 es";
    lines.insert(lines.begin() + versionAt + 1, added);

    GlslEsShader shader{true, {}, ""};
    for (const std::string& line : lines)
        shader.source.text += line + "\n";
    shader.source.lines = desktop.lines;
    // The added line belongs to the version line's file and line, so that a message about
    // it names where the shader starts.
    if (size_t(versionAt) < shader.source.lines.size())
        shader.source.lines.insert(shader.source.lines.begin() + versionAt + 1,
                                   shader.source.lines[versionAt]);
    return shader;
}

} // namespace beatline
