# The commands that change a track itself: its name and its mixer.

from .displays import _clamp, _display, _finite, _value_for_db
from .liveaccess import _given


def set_track_name(live, params):
    track = live.track(params)
    track.name = str(params["name"])
    return {"track_index": params.get("track_index", 0), "name": track.name}


def set_track_mute(live, params):
    track = live.track(params)
    track.mute = bool(params.get("mute", True))
    return {"track": track.name, "muted": bool(track.mute)}


def set_track_solo(live, params):
    track = live.track(params)
    track.solo = bool(params.get("solo", True))
    return {"track": track.name, "soloed": bool(track.solo)}


def set_track_volume(live, params):
    track = live.track(params)
    volume = track.mixer_device.volume
    if _given(params, "db"):
        value = _value_for_db(volume, _finite(params["db"], "db"))
    else:
        value = _clamp(_finite(params.get("value", 0.85), "value"), float(volume.min), float(volume.max))
    volume.value = value
    return {"track": track.name, "value": float(volume.value), "display": _display(volume, volume.value)}


def set_track_pan(live, params):
    track = live.track(params)
    panning = track.mixer_device.panning
    pan = _clamp(_finite(params.get("pan", 0.0), "pan"), -1.0, 1.0)
    panning.value = pan
    return {"track": track.name, "pan": float(panning.value), "display": _display(panning, panning.value)}


def set_send(live, params):
    track = live.track(params)
    index = int(params.get("send_index", 0))
    sends = list(track.mixer_device.sends)
    if index < 0 or index >= len(sends):
        raise IndexError("%s has no send %d" % (track.name, index))
    send = sends[index]
    if _given(params, "db"):
        value = _value_for_db(send, _finite(params["db"], "db"))
    else:
        value = _clamp(_finite(params.get("value", 0.0), "value"), float(send.min), float(send.max))
    send.value = value
    return {"track": track.name, "send": index, "value": float(send.value), "display": _display(send, send.value)}
