#!/usr/bin/env python3
"""Writes a short production for the ThreadSanitizer run: the example production (music,
so the analysis hook runs on the audio thread) cut to END_BEAT beats, with a sample every
two beats, so the restore timer is armed, fired and re-armed while the music plays.

Usage: tsan-production.py SHOWCASE_DIR OUTPUT_DIR END_BEAT
"""
import json
import shutil
import sys
from pathlib import Path

showcase, output, end_beat = Path(sys.argv[1]), Path(sys.argv[2]), float(sys.argv[3])
project = json.loads((showcase / "project.json").read_text())
if output.exists():
    shutil.rmtree(output)
shutil.copytree(showcase / "resources", output / "resources")
sample = project["audio_samples"][0]["name"]
beat = 1.0
while beat < end_beat:
    project["events"].append({"audio_sample": sample, "beat": beat, "name": f"tsan-chime-{beat:g}", "type": 2,
                              "visible": "true"})
    beat += 2.0
project["end_beat"] = end_beat
(output / "project.json").write_text(json.dumps(project, indent=1))
