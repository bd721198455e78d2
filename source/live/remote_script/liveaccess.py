# Reading Live's object model, main thread only: optional properties, the track and device a
# request names, and the descriptions the replies share.

import Live

from .displays import _display, _display_number


def _prop(obj, name, default=None):
    """Live raises a general runtime error for a property an object lacks."""
    try:
        return getattr(obj, name)
    except Exception:
        return default


def _float_or_none(obj, name):
    try:
        return float(getattr(obj, name))
    except Exception:
        return None


def _live_version():
    try:
        app = Live.Application.get_application()
        return "%d.%d.%d" % (app.get_major_version(), app.get_minor_version(), app.get_bugfix_version())
    except Exception:
        return ""


def _colour(track):
    value = _prop(track, "color", 0x888888)
    try:
        return "#%06x" % (int(value) & 0xFFFFFF)
    except Exception:
        return "#888888"


def _given(params, name):
    return params.get(name) is not None


def _effect_kind(device):
    text = ("%s %s" % (_prop(device, "class_name", ""), _prop(device, "name", ""))).lower()
    for word in ("reverb", "verb", "hall", "plate", "room", "chamber", "convolution", "hybrid"):
        if word in text:
            return "reverb"
    for word in ("delay", "echo", "slap", "pingpong", "ping pong", "tap"):
        if word in text:
            return "delay"
    return ""


class LiveSet(object):
    """The open set as the commands reach it, with what "hello" tells about the link."""

    def __init__(self, song, bridge_version, port, live_version):
        self.song = song
        self.bridge_version = bridge_version
        self.port = port
        self.live_version = live_version

    def track(self, params):
        if _given(params, "return_index"):
            index = int(params["return_index"])
            returns = list(self.song.return_tracks)
            if index < 0 or index >= len(returns):
                raise IndexError("Return track %d does not exist" % index)
            return returns[index]
        index = int(params.get("track_index", 0))
        if index == -1:
            return self.song.master_track
        tracks = list(self.song.tracks)
        if index < 0 or index >= len(tracks):
            raise IndexError("Track %d does not exist" % index)
        return tracks[index]

    def device(self, params):
        track = self.track(params)
        index = int(params.get("device_index", 0))
        devices = list(track.devices)
        if index < 0 or index >= len(devices):
            raise IndexError("Device %d does not exist on %s" % (index, track.name))
        return track, devices[index], index


_TRACK_KEYS = ("track_index", "return_index")


def _track_reference(params):
    """The track reference of a command that also takes its track as "target":
    a track reference object ({"track_index"} or {"return_index"}), a track as
    get_tracks and get_routing describe it ({"kind", "index"}), or a bare track
    index. Without a target, the parameters themselves are the reference."""
    target = params.get("target")
    if target is None:
        return params
    if any(_given(params, key) for key in _TRACK_KEYS):
        raise ValueError("Give the track as track_index or return_index, or as target, not both.")
    if isinstance(target, (int, float)) and not isinstance(target, bool):
        return {"track_index": target}
    if isinstance(target, dict):
        if any(_given(target, key) for key in _TRACK_KEYS):
            return target
        kind = target.get("kind")
        if kind == "master":
            return {"track_index": -1}
        if kind in ("track", "return") and _given(target, "index"):
            return {kind + "_index": target["index"]}
    # An empty or unreadable target must not fall back to the first track.
    raise ValueError("The target names no track: give track_index or return_index.")


def _describe_device(index, device):
    name = _prop(device, "name", "")
    return {
        "index": index,
        "name": name,
        "class_name": _prop(device, "class_name", ""),
        "active": bool(_prop(device, "is_active", True)),
        "kestrine": "kestrine" in str(name).lower(),
    }


def _describe_devices(track, with_kind=False):
    described = []
    for index, device in enumerate(_prop(track, "devices", ())):
        entry = _describe_device(index, device)
        if with_kind:
            entry["kind"] = _effect_kind(device)
        described.append(entry)
    return described


def _find_parameter(device, name):
    for parameter in _prop(device, "parameters", ()):
        if _prop(parameter, "name", None) == name:
            return parameter
    return None


def _is_eq(device):
    return _prop(device, "class_name", "") == "Eq8" or _prop(device, "name", "") == "EQ Eight"


def _eq_bands(device):
    by_name = {}
    for parameter in _prop(device, "parameters", ()):
        name = _prop(parameter, "name", None)
        if name is not None and name not in by_name:
            by_name[name] = parameter
    bands = []
    for band in range(1, 9):
        on = by_name.get("%d Filter On A" % band)
        kind = by_name.get("%d Filter Type A" % band)
        frequency = by_name.get("%d Frequency A" % band)
        gain = by_name.get("%d Gain A" % band)
        if on is None or kind is None or frequency is None:
            continue
        kind_value = kind.value
        try:
            kind_name = list(kind.value_items)[int(round(kind_value))]
        except Exception:
            kind_name = str(kind_value)
        hz = _display_number(frequency, frequency.value)
        bands.append({
            "band": band,
            "on": on.value > 0.5,
            "type": kind_name,
            "hz": hz if hz is not None else float(frequency.value),
            "gain": float(gain.value) if gain is not None else 0.0,
        })
    return bands


def _find_browser_item(root, name, depth=0):
    if depth >= 7:
        return None
    for child in _prop(root, "children", ()):
        try:
            if child.is_loadable and child.name == name:
                return child
        except Exception:
            continue
        found = _find_browser_item(child, name, depth + 1)
        if found is not None:
            return found
    return None


def _describe_track(track, index, kind):
    mixer = _prop(track, "mixer_device", None)
    volume = _prop(mixer, "volume", None)
    panning = _prop(mixer, "panning", None)
    volume_value = _float_or_none(volume, "value")
    pan_value = _float_or_none(panning, "value")
    entry = {
        "index": index,
        "kind": kind,
        "name": _prop(track, "name", ""),
        "colour": _colour(track),
        "muted": bool(_prop(track, "mute", False)),
        "soloed": bool(_prop(track, "solo", False)),
        "volume": round(volume_value, 4) if volume_value is not None else 0.0,
        "pan": round(pan_value, 4) if pan_value is not None else 0.0,
        "devices": _describe_devices(track),
    }
    if kind == "track":
        if _prop(track, "has_midi_input", False):
            entry["type"] = "midi"
        elif _prop(track, "has_audio_input", False):
            entry["type"] = "audio"
        else:
            entry["type"] = "group"
        entry["armed"] = bool(_prop(track, "arm", False)) if _prop(track, "can_be_armed", False) else None
        entry["is_group"] = bool(_prop(track, "is_foldable", False))
        group = _prop(track, "group_track", None)
        if group is not None:
            entry["group"] = _prop(group, "name", "")
    volume_text = _display(volume, volume_value) if volume_value is not None else None
    entry["volume_db"] = volume_text if volume_text is not None else ""
    sends = []
    for send_index, send in enumerate(_prop(mixer, "sends", ()) or ()):
        value = _float_or_none(send, "value")
        text = _display(send, value) if value is not None else None
        sends.append({"index": send_index,
                      "value": round(value, 4) if value is not None else 0.0,
                      "display": text if text is not None else ""})
    entry["sends"] = sends
    return entry


def _routing_entry(track, index, kind, return_names):
    sends = []
    mixer = _prop(track, "mixer_device", None)
    for send_index, send in enumerate(_prop(mixer, "sends", ()) or ()):
        value = _float_or_none(send, "value")
        if send_index < len(return_names):
            name = return_names[send_index]
        else:
            name = "Return %d" % send_index
        sends.append({"index": send_index, "name": name,
                      "value": round(value, 4) if value is not None else 0.0})
    return {
        "index": index,
        "kind": kind,
        "name": _prop(track, "name", ""),
        "colour": _colour(track),
        "muted": bool(_prop(track, "mute", False)),
        "sends": sends,
        "devices": _describe_devices(track, with_kind=True),
    }


def _eq_audit_entry(track, index, kind):
    eqs = []
    for device_index, device in enumerate(_prop(track, "devices", ())):
        if _is_eq(device):
            eqs.append({"index": device_index,
                        "name": _prop(device, "name", ""),
                        "active": bool(_prop(device, "is_active", True)),
                        "bands": _eq_bands(device)})
    return {"index": index, "kind": kind, "name": _prop(track, "name", ""),
            "devices": _describe_devices(track, with_kind=True), "eqs": eqs}
