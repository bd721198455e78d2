"""The real Remote Script inside the fake Live, answering one JSON request per line on stdin
with one JSON line on stdout, for page tests that drive Live the way the program does.

argv: fixture name (default "studio").

Requests:
  {"op": "command", "type", "params"}  -> the reply as the page's Live command gives it:
                                          {"ok", "rttMs", "error", "result"}
  {"op": "state"}                      -> the fake set's whole state
  {"op": "commands"}                   -> the script's own command table: {"commands": [[type, effect]]},
                                          effect being what the command declares it does to Live
  {"op": "edit", "edits": [...]}       -> changes the set as the producer would; each edit is
      {"fader": track name, "value": raw}, {"song": {field: value}},
      {"cue_points": [{"name", "time"}]}, {"meters": track name, "level": n},
      {"drop_command": type} (an older script without that command),
      {"swap_tracks": [i, j]} (the producer drags two tracks into each other's places),
      {"template": device, "parameter": name, "set": {field: value}} (devices loaded from now on
      carry that parameter changed, e.g. {"enabled": false} or {"items": [...]}),
      {"template": device, "drop_parameter": name}, {"template": device, "set": {"parameters": [...]}},
      {"track": name, "device": index, "parameter": name, "set": {"enabled": false}}
  {"op": "quit"}
"""
import copy
import json
import os
import secrets
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fakelive  # noqa: E402

sys.path.insert(0, fakelive.MODULE_DIR)
from live_rig import Rig  # noqa: E402


def parameter_state(p):
    return [p.name, p.value]


def device_state(d):
    return {"name": d.name, "class": d.class_name, "active": d.is_active,
            "parameters": [parameter_state(p) for p in d.parameters]}


def track_state(t):
    return {"name": t.name, "mute": t.mute, "solo": t.solo, "volume": t.volume.value,
            "pan": t.panning.value, "sends": [s.value for s in t.sends],
            "devices": [device_state(d) for d in t.devices]}


def state(live_set):
    song = {k: getattr(live_set, k) for k in ("tempo", "signature_numerator", "signature_denominator",
                                             "is_playing", "current_song_time", "loop", "loop_start",
                                             "loop_length", "back_to_arranger")}
    return {"song": song, "cue_points": list(live_set.cue_points),
            "tracks": [track_state(t) for t in live_set.tracks],
            "returns": [track_state(t) for t in live_set.returns],
            "master": track_state(live_set.master)}


def edit(rig, change):
    live_set = rig.set
    if "fader" in change:
        live_set.track_named(change["fader"]).volume.value = float(change["value"])
    elif "song" in change:
        for key, value in change["song"].items():
            if not hasattr(live_set, key):
                raise KeyError("the set has no field %s" % key)
            setattr(live_set, key, value)
    elif "cue_points" in change:
        live_set.cue_points = list(change["cue_points"])
    elif "meters" in change:
        level = change["level"]
        live_set.track_named(change["meters"]).meters = [level, level, level]
    elif "swap_tracks" in change:
        i, j = change["swap_tracks"]
        tracks = live_set.tracks
        tracks[i], tracks[j] = tracks[j], tracks[i]
    elif "drop_command" in change:
        rig.module.commands.COMMANDS.pop(change["drop_command"], None)
    elif "template" in change:
        entry = copy.deepcopy(live_set.templates[change["template"]])
        if "drop_parameter" in change:
            entry["parameters"] = [p for p in entry["parameters"] if p["name"] != change["drop_parameter"]]
        elif "parameter" not in change:
            entry.update(change["set"])
        else:
            named = [p for p in entry["parameters"] if p["name"] == change["parameter"]]
            if not named:
                raise KeyError("the template has no parameter %s" % change["parameter"])
            named[0].update(change["set"])
        live_set.templates[change["template"]] = entry
    elif "track" in change:
        device = live_set.track_named(change["track"]).devices[change["device"]]
        parameter = device.parameter(change["parameter"])
        for key, value in change["set"].items():
            if not hasattr(parameter, key):
                raise KeyError("a parameter has no field %s" % key)
            setattr(parameter, key, value)
    else:
        raise KeyError("unknown edit %r" % change)


class Link(object):
    """The connection as the program keeps it: made when a command is to go, right before it is
    sent (the script closes a connection that shows no key within seconds), and made again when
    the script has closed an idle one; a request on a closed connection never ran, so it goes
    again on the new one."""

    def __init__(self, rig):
        self._rig = rig
        self._client = None

    def request(self, command, params):
        if self._client is not None:
            try:
                return self._client.request(command, params)
            except ConnectionError:
                self.close()
        self._client = self._rig.client()
        return self._client.request(command, params)

    def close(self):
        if self._client is not None:
            self._client.close()
            self._client = None


def main():
    fixture = sys.argv[1] if len(sys.argv) > 1 else "studio"
    folder = tempfile.mkdtemp(prefix="kestrine-tools-")
    rig = Rig(folder, fixture, key=secrets.token_hex(32)).start()
    link = Link(rig)
    out = sys.stdout
    try:
        for line in sys.stdin:
            if not line.strip():
                continue
            request = json.loads(line)
            op = request.get("op")
            if op == "quit":
                break
            try:
                if op == "command":
                    started = time.monotonic()
                    reply = link.request(request.get("type", ""), request.get("params") or {})
                    ok = reply.get("status") == "success"
                    answer = {"ok": ok, "rttMs": int((time.monotonic() - started) * 1000),
                              "error": "" if ok else reply.get("message", ""),
                              "result": reply.get("result") if ok else None}
                elif op == "state":
                    answer = state(rig.set)
                elif op == "commands":
                    table = rig.module.commands.COMMANDS
                    answer = {"commands": [[name, command.effect] for name, command in table.items()]}
                elif op == "edit":
                    for change in request.get("edits", []):
                        edit(rig, change)
                    answer = {"ok": True}
                else:
                    answer = {"ok": False, "error": "unknown op %r" % op}
            except Exception as e:  # the test reads the failure
                answer = {"ok": False, "error": "bridge: %s" % e}
            out.write(json.dumps(answer) + "\n")
            out.flush()
    finally:
        link.close()
        rig.stop()


if __name__ == "__main__":
    main()
