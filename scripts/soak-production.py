#!/usr/bin/env python3
"""Writes a long production for the soak run: the example production's minute (feedback
trails, typed text whose clock placeholder changes every beat, an event group, music)
repeated for MINUTES, plus a sample every four beats.

Usage: soak-production.py SHOWCASE_DIR OUTPUT_DIR MINUTES
"""
import copy
import json
import shutil
import sys
from pathlib import Path

LOOP_BEATS = 120.0  # the example's length; at 120 bpm one minute
SAMPLE_EVERY = 4.0  # beats


def shifted(event, offset, suffix):
    event = copy.deepcopy(event)
    event["name"] = event["name"] + suffix
    for key in ("start_beat", "end_beat", "beat"):
        if key in event:
            event[key] = float(event[key]) + offset
    for track in event.get("control_points", {}).values():
        for point in track.get("control_points", []):
            point["beat"] = float(point["beat"]) + offset
    return event


def main():
    showcase, output, minutes = Path(sys.argv[1]), Path(sys.argv[2]), float(sys.argv[3])
    project = json.loads((showcase / "project.json").read_text())
    if output.exists():
        shutil.rmtree(output)
    shutil.copytree(showcase / "resources", output / "resources")

    end_beat = LOOP_BEATS * minutes * project["bpm"] / 120.0
    loops = int(end_beat // LOOP_BEATS) + 1
    # Events an event group plays stay single: the group's events start them by name.
    grouped = {name for group in project["event_groups"] for name in group["events"]}
    events = [e for e in project["events"] if e["name"] in grouped]
    for loop in range(loops):
        for event in project["events"]:
            if event["name"] not in grouped:
                events.append(shifted(event, loop * LOOP_BEATS, "" if loop == 0 else f"~{loop}"))
    sample = project["audio_samples"][0]["name"]
    beat = 2.0
    while beat < end_beat:
        events.append({"audio_sample": sample, "beat": beat, "name": f"soak-chime-{int(beat)}", "type": 2,
                       "visible": "true"})
        beat += SAMPLE_EVERY
    project["events"] = events
    project["end_beat"] = float(end_beat)
    (output / "project.json").write_text(json.dumps(project, indent=1))
    print(f"{len(events)} events over {end_beat:.0f} beats")


if __name__ == "__main__":
    main()
