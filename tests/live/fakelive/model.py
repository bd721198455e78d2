"""The state of a fake Live set, as plain objects.

Tests read and change these freely from any thread; the Remote Script only
ever sees them through the strict wrappers of `api`.
"""

import json
import os

from . import displays

FIXTURE_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures")

EQ_FILTER_TYPES = ["Low Cut 48", "Low Cut 12", "Low Shelf", "Bell", "Notch", "High Shelf", "High Cut 12",
                   "High Cut 48"]
ON_OFF = ["Off", "On"]


class Parameter(object):
    def __init__(self, name, value=0.0, minimum=0.0, maximum=1.0, display="plain", items=None,
                 quantized=None, enabled=True, display_unreadable=False, items_unreadable=False):
        self.name = name
        self.min = float(minimum)
        self.max = float(maximum)
        self.items = list(items) if items is not None else None
        self.quantized = bool(items is not None) if quantized is None else bool(quantized)
        self.value = float(value)
        self.display = display
        self.enabled = enabled
        self.display_unreadable = display_unreadable
        self.items_unreadable = items_unreadable

    def text(self, raw):
        return displays.display_text(self.display, raw, self.items)


class Device(object):
    def __init__(self, name, class_name, parameters, is_active=True, lacks=()):
        self.name = name
        self.class_name = class_name
        self.parameters = parameters
        self.is_active = is_active
        self.lacks = set(lacks)

    def parameter(self, name):
        for parameter in self.parameters:
            if parameter.name == name:
                return parameter
        raise KeyError(name)


class Track(object):
    """One track of the set: a track, a return or the master."""

    def __init__(self, kind, name):
        self.kind = kind
        self.name = name
        self.color = 0x888888
        self.track_type = "audio" if kind == "track" else None
        self.mute = False
        self.solo = False
        self.arm = False
        self.group = None
        self.fold_state = 0
        self.meters = [0.0, 0.0, 0.0]
        self.volume = Parameter("Track Volume", 0.85, 0.0, 1.0, display="fader")
        self.panning = Parameter("Track Panning", 0.0, -1.0, 1.0, display="pan")
        self.sends = []
        self.devices = []
        self.selected_device = None
        self.lacks = set()
        if kind == "master":
            self.lacks.update(("mute", "solo", "arm"))
        if kind != "track":
            self.lacks.add("arm")

    @property
    def is_foldable(self):
        return self.track_type == "group"

    @property
    def can_be_armed(self):
        return self.kind == "track" and self.track_type in ("audio", "midi")

    def hidden(self):
        group = self.group
        while group is not None:
            if group.fold_state:
                return True
            group = group.group
        return False

    def device_named(self, name):
        return [d for d in self.devices if d.name == name]


class BrowserItem(object):
    def __init__(self, name, children=(), template=None, unreadable=False):
        self.name = name
        self.children = list(children)
        self.template = template
        self.unreadable = unreadable

    @property
    def is_loadable(self):
        return self.template is not None


class LiveSet(object):
    def __init__(self):
        self.version = (12, 1, 5)
        self.version_unavailable = False
        self.tempo = 120.0
        self.signature_numerator = 4
        self.signature_denominator = 4
        self.is_playing = False
        self.current_song_time = 0.0
        self.start_marker = 0.0
        self.song_length = 0.0
        self.loop = False
        self.loop_start = 0.0
        self.loop_length = 16.0
        self.back_to_arranger = False
        # The arrangement's locators: [{"name", "time" in beats}].
        self.cue_points = []
        self.scene_count = 0
        self.song_lacks = set()
        self.tracks = []
        self.returns = []
        self.master = Track("master", "Main")
        self.selected_track = None
        self.browser_root = BrowserItem("Audio Effects")
        self.templates = {}
        # Seconds Live's main thread spends on each device parameter write (a busy set).
        self.parameter_write_s = 0.0

    def all_tracks(self):
        return self.tracks + self.returns + [self.master]

    def track_named(self, name):
        for track in self.all_tracks():
            if track.name == name:
                return track
        raise KeyError(name)

    def new_device(self, template_name, name=None, values=None, **options):
        entry = self.templates[template_name]
        params = [_parameter(p) for p in entry["parameters"]]
        device = Device(name or template_name, entry.get("class_name", ""), params, **options)
        for key, value in (values or {}).items():
            parameter = device.parameter(key)
            parameter.value = _raw_value(value, parameter.display)
        return device


# ---------------------------------------------------------------------------
# Device templates


def _eq_eight_parameters():
    freqs = [60.0, 150.0, 400.0, 1000.0, 2500.0, 5000.0, 8000.0, 12000.0]
    types = [1, 3, 3, 3, 3, 3, 3, 5]
    params = [{"name": "Device On", "display": "onoff", "value": 1}]
    for band in range(1, 9):
        params += [
            {"name": "%d Filter On A" % band, "display": "onoff", "value": 1 if band <= 4 else 0},
            {"name": "%d Filter Type A" % band, "items": EQ_FILTER_TYPES, "value": types[band - 1]},
            {"name": "%d Frequency A" % band, "display": "freq", "value": displays.raw_for_freq(freqs[band - 1])},
            {"name": "%d Gain A" % band, "display": "eq_gain", "value": {"shown": 0.0}},
            {"name": "%d Resonance A" % band, "display": "resonance", "value": {"shown": 0.71}},
        ]
    params += [
        {"name": "Output Gain", "display": "db", "value": 0.0, "min": -12.0, "max": 12.0},
        {"name": "Scale", "display": "percent", "value": 1.0, "min": -2.0, "max": 2.0},
        {"name": "Adaptive Q", "display": "onoff", "value": 1},
    ]
    return params


BUILT_IN_TEMPLATES = {
    "EQ Eight": {"class_name": "Eq8", "parameters": _eq_eight_parameters()},
}


# ---------------------------------------------------------------------------
# Fixture files


def _raw_value(value, display):
    """A fixture value: a raw number, {"hz": n} for a frequency parameter, or {"shown": n} for
    the raw value whose display shows n."""
    if isinstance(value, dict):
        if "hz" in value:
            return displays.raw_for_freq(value["hz"])
        return displays.RAW_FOR_SHOWN[display](value["shown"])
    return float(value)


def _parameter(entry):
    display = entry.get("display", "plain")
    items = entry.get("items")
    minimum = entry.get("min", 0.0)
    maximum = entry.get("max", 1.0)
    if display == "onoff":
        items = ON_OFF
    if items is not None:
        minimum, maximum = 0.0, float(len(items) - 1)
    return Parameter(entry["name"], _raw_value(entry.get("value", minimum), display), minimum, maximum, display=display, items=items,
                     quantized=entry.get("quantized"), enabled=entry.get("enabled", True),
                     display_unreadable=entry.get("display_unreadable", False),
                     items_unreadable=entry.get("items_unreadable", False))


def _device(live_set, entry):
    options = {"is_active": entry.get("is_active", True), "lacks": entry.get("lacks", ())}
    if "template" in entry:
        return live_set.new_device(entry["template"], entry.get("name"), entry.get("values"), **options)
    return Device(entry["name"], entry.get("class_name", ""), [_parameter(p) for p in entry.get("parameters", [])],
                  **options)


def _track(live_set, kind, entry, groups):
    track = Track(kind, entry.get("name", ""))
    track.color = entry.get("color", 0x888888)
    if kind == "track":
        track.track_type = entry.get("type", "audio")
    track.mute = entry.get("mute", False)
    track.solo = entry.get("solo", False)
    track.arm = entry.get("arm", False)
    track.fold_state = entry.get("fold_state", 0)
    if "group" in entry:
        track.group = groups[entry["group"]]
    track.meters = list(entry.get("meters", [0.0, 0.0, 0.0]))
    track.volume.value = float(entry.get("volume", 0.85))
    track.panning.value = float(entry.get("pan", 0.0))
    track.sends = [Parameter("Send", v, 0.0, 1.0, display="send") for v in entry.get("sends", [])]
    track.devices = [_device(live_set, d) for d in entry.get("devices", [])]
    selected = entry.get("selected_device", len(track.devices) - 1)
    track.selected_device = track.devices[selected] if track.devices and selected is not None else None
    track.lacks.update(entry.get("lacks", ()))
    if track.track_type == "group":
        groups[track.name] = track
    return track


def _browser_item(entry):
    return BrowserItem(entry.get("name", ""), [_browser_item(c) for c in entry.get("children", [])],
                       entry.get("device"), entry.get("unreadable", False))


def load_fixture(name):
    """Builds a LiveSet from tests/live/fixtures/<name>.json."""
    with open(os.path.join(FIXTURE_DIR, name + ".json")) as handle:
        entry = json.load(handle)
    live_set = LiveSet()
    live_set.templates = dict(BUILT_IN_TEMPLATES)
    live_set.templates.update(entry.get("device_templates", {}))
    if "live_version" in entry:
        live_set.version = tuple(entry["live_version"])
    live_set.version_unavailable = entry.get("live_version_unavailable", False)
    for key, value in entry.get("song", {}).items():
        if key == "lacks":
            live_set.song_lacks = set(value)
        elif key == "scenes":
            live_set.scene_count = value
        else:
            if not hasattr(live_set, key):
                raise KeyError("fixture song has no field %s" % key)
            setattr(live_set, key, value)
    groups = {}
    live_set.tracks = [_track(live_set, "track", t, groups) for t in entry.get("tracks", [])]
    live_set.returns = [_track(live_set, "return", t, groups) for t in entry.get("returns", [])]
    live_set.master = _track(live_set, "master", entry.get("master", {"name": "Main"}), groups)
    selected = entry.get("selected_track", {"kind": "track", "index": 0})
    pool = {"track": live_set.tracks, "return": live_set.returns, "master": [live_set.master]}[selected["kind"]]
    live_set.selected_track = pool[selected.get("index", 0)] if pool else live_set.master
    live_set.browser_root = _browser_item({"name": "Audio Effects", "children": entry.get("audio_effects", [])})
    return live_set
