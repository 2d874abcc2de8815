#!/usr/bin/env python3
"""Turns the soak probe's samples (seconds, resident KiB, GL errors) into figures and a
plot of resident memory over time, without plotting libraries.

Usage: soak-report.py SAMPLES SUMMARY_TXT PLOT_PNG
Exits 1 when memory after the first minute moves more than 2 % or any GL error was seen.
"""
import struct
import sys
import zlib

WIDTH, HEIGHT, MARGIN = 800, 400, 40
DIGITS = {  # 3x5 pixel digits for the axis labels
    "0": "111101101101111", "1": "010110010010111", "2": "111001111100111", "3": "111001111001111",
    "4": "101101111001001", "5": "111100111001111", "6": "111100111101111", "7": "111001001001001",
    "8": "111101111101111", "9": "111101111001111", ".": "000000000000010", " ": "000000000000000",
}


def write_png(path, pixels):
    rows = b"".join(b"\x00" + bytes(row) for row in pixels)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def plot(path, samples, low, high):
    pixels = [[255] * (WIDTH * 3) for _ in range(HEIGHT)]
    def put(x, y, colour):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            pixels[y][3 * x:3 * x + 3] = colour
    def text(x, y, label):
        for i, ch in enumerate(label):
            for bit, on in enumerate(DIGITS.get(ch, DIGITS[" "])):
                if on == "1":
                    for dx in range(2):
                        for dy in range(2):
                            put(x + 8 * i + 2 * (bit % 3) + dx, y + 2 * (bit // 3) + dy, (0, 0, 0))
    for x in range(MARGIN, WIDTH - MARGIN // 2):
        put(x, HEIGHT - MARGIN, (0, 0, 0))
    for y in range(MARGIN // 2, HEIGHT - MARGIN + 1):
        put(MARGIN, y, (0, 0, 0))
    last_time = samples[-1][0] or 1.0
    span = max(high - low, 1.0)
    def to_xy(t, mib):
        x = MARGIN + int((t / last_time) * (WIDTH - 1.5 * MARGIN))
        y = HEIGHT - MARGIN - int((mib - low) / span * (HEIGHT - 1.5 * MARGIN))
        return x, y
    previous = None
    for t, kib, errors in samples:
        point = to_xy(t, kib / 1024.0)
        colour = (200, 0, 0) if errors else (0, 70, 200)
        if previous:
            steps = max(abs(point[0] - previous[0]), abs(point[1] - previous[1]), 1)
            for s in range(steps + 1):
                put(previous[0] + (point[0] - previous[0]) * s // steps,
                    previous[1] + (point[1] - previous[1]) * s // steps, colour)
        previous = point
    text(2, HEIGHT - MARGIN - 4, f"{low:.0f}")  # MiB at the bottom
    text(2, MARGIN // 2, f"{high:.0f}")          # MiB at the top
    text(WIDTH - MARGIN - 40, HEIGHT - MARGIN + 10, f"{last_time:.0f}")  # seconds
    write_png(path, pixels)


def main():
    samples_path, summary_path, plot_path = sys.argv[1:4]
    samples = []
    for line in open(samples_path):
        parts = line.split()
        if len(parts) == 3:
            samples.append((float(parts[0]), int(parts[1]), int(parts[2])))
    if not samples:
        print("no samples: the player did not run")
        return 1
    settled = [s for s in samples if s[0] >= 60.0] or samples
    reference = settled[0][1]
    low_kib = min(s[1] for s in settled)
    high_kib = max(s[1] for s in settled)
    drift = 100.0 * max(abs(high_kib - reference), abs(low_kib - reference)) / reference
    errors = sum(s[2] for s in samples)
    lines = [
        f"samples: {len(samples)} over {samples[-1][0]:.0f} s",
        f"resident memory: first {samples[0][1] / 1024:.1f} MiB, at one minute {reference / 1024:.1f} MiB, "
        f"after it {low_kib / 1024:.1f} to {high_kib / 1024:.1f} MiB, last {samples[-1][1] / 1024:.1f} MiB",
        f"largest move after the first minute: {drift:.2f} % (goal: within 2 %)",
        f"GL errors: {errors} (goal: none)",
    ]
    open(summary_path, "w").write("\n".join(lines) + "\n")
    print("\n".join(lines))
    everything = [s[1] / 1024.0 for s in samples]
    plot(plot_path, samples, min(everything) * 0.98, max(everything) * 1.02)
    return 0 if drift <= 2.0 and errors == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
