#!/usr/bin/env python3
"""Writes C forwarders for the GL 1.1 functions that GLEW declares but leaves to libGL.

The portable Linux player links no libGL (SDL opens the desktop's at run time), so each
of these functions is defined here: on its first call it asks SDL_GL_GetProcAddress for
the driver's function and then calls it. Used by scripts/build-deps.sh; reads GLEW's
glew.h (given as the only argument) and prints the C file.
"""
import re
import sys

# GLEW writes each GL 1.1 prototype on one line, e.g.
#   GLAPI void GLAPIENTRY glTexImage2D (GLenum target, GLint level, ..., const void *pixels);
PROTOTYPE = re.compile(r"^GLAPI\s+(?P<result>.+?)\s*GLAPIENTRY\s+(?P<name>gl\w+)\s*\((?P<params>[^)]*)\);$")


def argument_name(parameter):
    """The name a parameter declaration introduces: its last identifier, arrays aside."""
    return re.findall(r"[A-Za-z_]\w*", re.sub(r"\[[^\]]*\]", "", parameter))[-1]


def forwarder(result, name, params):
    parameters = [p.strip() for p in params.split(",")]
    if parameters == ["void"] or parameters == [""]:
        parameters = []
    arguments = ", ".join(argument_name(p) for p in parameters)
    declared = ", ".join(parameters) or "void"
    call = f"driver({arguments})"
    body = f"return {call};" if result != "void" else f"{call};"
    return (f"{result} GLAPIENTRY {name}({declared}) {{\n"
            f"    static {result} (GLAPIENTRY *driver)({declared});\n"
            f"    if (!driver) driver = ({result} (GLAPIENTRY *)({declared}))SDL_GL_GetProcAddress(\"{name}\");\n"
            f"    {body}\n"
            f"}}\n")


def main():
    with open(sys.argv[1], encoding="utf-8") as header:
        lines = header.read().splitlines()
    # Only the GL 1.1 section: later versions are GLEW's own function pointers.
    start = lines.index("#ifndef GL_VERSION_1_1")
    end = lines.index("#endif /* GL_VERSION_1_1 */")
    matches = [PROTOTYPE.match(line) for line in lines[start:end]]
    functions = [m for m in matches if m]
    if len(functions) < 300:
        sys.exit(f"gl-forwarders.py: only {len(functions)} GL 1.1 prototypes found in {sys.argv[1]}")
    print("/* Written by scripts/gl-forwarders.py from GLEW's glew.h. */")
    print("#include <GL/glew.h>")
    print("#include <SDL.h>\n")
    print("/* GLEW's window-system-free build finds every later function through this. */")
    print("void* OSMesaGetProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }\n")
    for m in functions:
        print(forwarder(m["result"], m["name"], m["params"]))


if __name__ == "__main__":
    main()
