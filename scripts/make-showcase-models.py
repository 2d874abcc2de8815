#!/usr/bin/env python3
"""Builds the example production's 3D models as self-contained glTF binaries (GLB).

stage.glb, ours:

The stage: a tiled ground, a textured torus knot floating above it, a ring of stone
pillars and a handful of glowing orbs. Node extras drive the player's mesh drawing:
- "knot-glow" repeats the knot's mesh in render pass 2 with tag 2, so it is drawn after
  everything else; the shader pushes it out along the normals into a see-through rim;
- the orbs carry "ignore_shadow" (they are lights, they cast nothing) and tag 1.

fox-meadow.glb, the finale: the Fox sample model (skinned, three animations) scaled
down and moved aside, standing on a tiled ground of ours that catches its shadow. Only
nodes above the skeleton are added (and tag 3 on the skinned node, which our shaders
skin), so the skin and the animations are untouched.

Usage: make-showcase-models.py OUTPUT_FOLDER FOX.glb
Only the standard library is used, and the output is the same byte for byte on every run.
"""
import json
import math
import struct
import sys
import zlib


def png(width, height, pixel):
    """An opaque RGBA PNG from pixel(x, y) -> (r, g, b), bytes 0-255."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y) + (255,)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def tiles_texture():
    """Ground: 16 x 16 slabs with dark grout and a faint per-slab shade."""
    def pixel(x, y):
        cell, u, v = 32, x % 32, y % 32
        grout = u < 2 or v < 2
        shade = ((x // cell) * 7 + (y // cell) * 13) % 5
        base = 44 if grout else 150 + shade * 9
        return (base, base + (0 if grout else 4), base + (6 if grout else 12))
    return png(512, 512, pixel)


def bands_texture():
    """Knot: warm and cool bands along the tube, a bright seam around it."""
    def pixel(x, y):
        band = (x // 16) % 2
        seam = abs(y - 32) < 3
        if seam:
            return (255, 236, 180)
        return (236, 120, 48) if band else (46, 104, 214)
    return png(256, 64, pixel)


class Mesh:
    def __init__(self):
        self.positions, self.normals, self.uvs, self.indices = [], [], [], []

    def vertex(self, p, n, uv):
        self.positions.append(p)
        self.normals.append(n)
        self.uvs.append(uv)
        return len(self.positions) - 1

    def quad(self, a, b, c, d):
        self.indices += [a, b, c, a, c, d]


def normalize(v):
    length = math.sqrt(sum(c * c for c in v)) or 1.0
    return tuple(c / length for c in v)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def ground(size):
    mesh, h = Mesh(), size / 2
    corners = [(-h, -h, 0, 1), (h, -h, 1, 1), (h, h, 1, 0), (-h, h, 0, 0)]
    ids = [mesh.vertex((x, 0.0, z), (0.0, 1.0, 0.0), (u, v)) for x, z, u, v in corners]
    mesh.quad(ids[0], ids[3], ids[2], ids[1])  # counter-clockwise seen from above
    return mesh


def box(sx, sy, sz):
    mesh = Mesh()
    for axis in range(3):
        for sign in (-1.0, 1.0):
            n = [0.0, 0.0, 0.0]
            n[axis] = sign
            u_axis, v_axis = (axis + 1) % 3, (axis + 2) % 3
            ids = []
            for du, dv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                p = [0.0, 0.0, 0.0]
                p[axis], p[u_axis], p[v_axis] = sign, du * sign, dv
                ids.append(mesh.vertex((p[0] * sx / 2, p[1] * sy / 2, p[2] * sz / 2), tuple(n), ((du + 1) / 2, (dv + 1) / 2)))
            mesh.quad(*ids)
    return mesh


def torus_knot(p, q, radius, tube, segments, sides):
    def curve(t):
        r = radius * (2.0 + math.cos(q * t)) / 3.0
        return (r * math.cos(p * t), radius * math.sin(q * t) / 3.0, r * math.sin(p * t))

    mesh = Mesh()
    for i in range(segments + 1):
        t = 2.0 * math.pi * i / segments
        centre, ahead = curve(t), curve(t + 1e-3)
        tangent = normalize(tuple(b - a for a, b in zip(centre, ahead)))
        side = normalize(cross(tangent, (0.0, 1.0, 0.0)))
        up = cross(side, tangent)
        for j in range(sides + 1):
            a = 2.0 * math.pi * j / sides
            n = tuple(math.cos(a) * s + math.sin(a) * u for s, u in zip(side, up))
            mesh.vertex(tuple(c + tube * k for c, k in zip(centre, n)), n, (i / segments, j / sides))
    for i in range(segments):
        for j in range(sides):
            a, b = i * (sides + 1) + j, (i + 1) * (sides + 1) + j
            mesh.quad(a, a + 1, b + 1, b)
    return mesh


def sphere(radius, rings, sectors):
    mesh = Mesh()
    for r in range(rings + 1):
        phi = math.pi * r / rings
        for s in range(sectors + 1):
            theta = 2.0 * math.pi * s / sectors
            n = (math.sin(phi) * math.cos(theta), math.cos(phi), math.sin(phi) * math.sin(theta))
            mesh.vertex(tuple(radius * c for c in n), n, (s / sectors, r / rings))
    for r in range(rings):
        for s in range(sectors):
            a, b = r * (sectors + 1) + s, (r + 1) * (sectors + 1) + s
            mesh.quad(a, b, b + 1, a + 1)
    return mesh


class Gltf:
    def __init__(self):
        self.doc = {"asset": {"version": "2.0", "generator": "beatline make-showcase-models.py"},
                    "scene": 0, "scenes": [{"nodes": []}], "nodes": [], "meshes": [], "materials": [],
                    "textures": [], "images": [], "samplers": [{"magFilter": 9729, "minFilter": 9987}],
                    "accessors": [], "bufferViews": [], "buffers": []}
        self.binary = bytearray()

    @staticmethod
    def read_glb(data):
        """A GLB with one buffer, its JSON and binary chunks, ready for more."""
        magic, version, length = struct.unpack_from("<III", data, 0)
        assert magic == 0x46546C67 and version == 2 and length == len(data)
        json_length, _ = struct.unpack_from("<II", data, 12)
        g = Gltf()
        g.doc = json.loads(data[20:20 + json_length])
        bin_offset = 20 + json_length
        bin_length, _ = struct.unpack_from("<II", data, bin_offset)
        g.binary = bytearray(data[bin_offset + 8:bin_offset + 8 + bin_length])
        assert len(g.doc["buffers"]) == 1
        g.doc["samplers"] = g.doc.get("samplers", []) + [{"magFilter": 9729, "minFilter": 9987}]
        for key in ("meshes", "materials", "textures", "images", "accessors", "bufferViews", "nodes"):
            g.doc.setdefault(key, [])
        return g

    def view(self, data, target=None):
        while len(self.binary) % 4:
            self.binary.append(0)
        entry = {"buffer": 0, "byteOffset": len(self.binary), "byteLength": len(data)}
        if target:
            entry["target"] = target
        self.binary += data
        self.doc["bufferViews"].append(entry)
        return len(self.doc["bufferViews"]) - 1

    def accessor(self, values, kind, component, fmt, target, with_bounds=False):
        flat = [c for v in values for c in (v if isinstance(v, tuple) else (v,))]
        view = self.view(struct.pack("<%d%s" % (len(flat), fmt), *flat), target)
        entry = {"bufferView": view, "componentType": component, "count": len(values), "type": kind}
        if with_bounds:
            entry["min"] = [min(v[k] for v in values) for k in range(3)]
            entry["max"] = [max(v[k] for v in values) for k in range(3)]
        self.doc["accessors"].append(entry)
        return len(self.doc["accessors"]) - 1

    def mesh(self, name, mesh, material):
        attributes = {
            "POSITION": self.accessor(mesh.positions, "VEC3", 5126, "f", 34962, True),
            "NORMAL": self.accessor(mesh.normals, "VEC3", 5126, "f", 34962),
            "TEXCOORD_0": self.accessor(mesh.uvs, "VEC2", 5126, "f", 34962),
        }
        indices = self.accessor(mesh.indices, "SCALAR", 5123, "H", 34963)
        self.doc["meshes"].append({"name": name, "primitives": [{"attributes": attributes, "indices": indices, "material": material}]})
        return len(self.doc["meshes"]) - 1

    def image(self, name, data):
        self.doc["images"].append({"name": name, "mimeType": "image/png", "bufferView": self.view(data)})
        self.doc["textures"].append({"source": len(self.doc["images"]) - 1, "sampler": len(self.doc["samplers"]) - 1})
        return len(self.doc["textures"]) - 1

    def material(self, name, colour, metallic, roughness, texture=None):
        pbr = {"baseColorFactor": list(colour), "metallicFactor": metallic, "roughnessFactor": roughness}
        if texture is not None:
            pbr["baseColorTexture"] = {"index": texture}
        self.doc["materials"].append({"name": name, "pbrMetallicRoughness": pbr})
        return len(self.doc["materials"]) - 1

    def node(self, name, **fields):
        self.doc["nodes"].append(dict(name=name, **fields))
        return len(self.doc["nodes"]) - 1

    def glb(self):
        while len(self.binary) % 4:
            self.binary.append(0)
        self.doc["buffers"] = [{"byteLength": len(self.binary)}]
        text = json.dumps(self.doc, separators=(",", ":")).encode()
        text += b" " * (-len(text) % 4)
        body = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(self.binary), 0x004E4942) + self.binary
        return struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body


def stage():
    g = Gltf()
    tiles = g.material("tiles", (1, 1, 1, 1), 0.0, 0.9, g.image("tiles", tiles_texture()))
    bands = g.material("bands", (1, 1, 1, 1), 0.3, 0.4, g.image("bands", bands_texture()))
    stone = g.material("stone", (0.62, 0.6, 0.58, 1), 0.0, 0.8)
    orb = g.material("orb", (1.0, 0.75, 0.35, 1), 0.0, 0.2)

    ground_mesh = g.mesh("ground", ground(80.0), tiles)
    knot_mesh = g.mesh("knot", torus_knot(2, 3, 3.0, 0.42, 256, 16), bands)
    pillar_mesh = g.mesh("pillar", box(1.0, 6.0, 1.0), stone)
    orb_mesh = g.mesh("orb", sphere(0.3, 10, 16), orb)

    knot = g.node("knot", mesh=knot_mesh)
    glow = g.node("knot-glow", mesh=knot_mesh, extras={"render_pass": 2, "tag": 2, "ignore_shadow": True})
    children = [g.node("ground", mesh=ground_mesh),
                g.node("knot-pivot", translation=[0.0, 4.0, 0.0], rotation=[0.0, 0.0, 0.0871557, 0.9961947],
                       children=[knot, glow])]
    for k in range(6):
        a = 2.0 * math.pi * (k + 0.5) / 6
        children.append(g.node("pillar-%d" % k, mesh=pillar_mesh, translation=[9.0 * math.cos(a), 3.0, 9.0 * math.sin(a)]))
    for k in range(5):
        a = 2.0 * math.pi * k / 5
        children.append(g.node("orb-%d" % k, mesh=orb_mesh, translation=[5.5 * math.cos(a), 1.2 + 0.5 * (k % 2), 5.5 * math.sin(a)],
                               extras={"ignore_shadow": True, "tag": 1}))
    g.doc["scenes"][0]["nodes"] = [g.node("stage", children=children)]
    return g.glb()


def fox_meadow(fox_glb):
    g = Gltf.read_glb(fox_glb)
    for node in g.doc["nodes"]:
        if "skin" in node:
            node["extras"] = {"tag": 3}  # the shaders skin what carries tag 3
    tiles = g.material("meadow", (0.55, 0.75, 0.45, 1), 0.0, 0.95, g.image("meadow", tiles_texture()))
    # Half a unit down, where the unit box of the other model stands.
    ground_node = g.node("meadow", mesh=g.mesh("meadow", ground(24.0), tiles), translation=[0.0, -0.5, 0.0])
    # The Fox is about 170 units long: a fiftieth of that sits beside the other model.
    fox = g.node("fox-holder", translation=[1.8, -0.5, 0.0], scale=[0.02, 0.02, 0.02],
                 children=list(g.doc["scenes"][g.doc.get("scene", 0)]["nodes"]))
    g.doc["scenes"] = [{"nodes": [ground_node, fox]}]
    g.doc["scene"] = 0
    return g.glb()


if __name__ == "__main__":
    folder, fox_path = sys.argv[1], sys.argv[2]
    with open(folder + "/stage.glb", "wb") as out:
        out.write(stage())
    with open(fox_path, "rb") as source, open(folder + "/fox-meadow.glb", "wb") as out:
        out.write(fox_meadow(source.read()))
