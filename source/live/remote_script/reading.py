# The commands that read the set and change nothing in it.

from .displays import _display
from .liveaccess import (_describe_track, _eq_audit_entry, _float_or_none, _live_version, _prop,
                         _routing_entry)


def get_session_info(live, params):
    song = live.song
    return {
        "live_version": _live_version(),
        "tempo": float(song.tempo),
        "signature_numerator": int(song.signature_numerator),
        "signature_denominator": int(song.signature_denominator),
        "is_playing": bool(song.is_playing),
        "current_song_time": float(song.current_song_time),
        "song_length": float(_prop(song, "song_length", 0.0)),
        "loop": bool(_prop(song, "loop", False)),
        "loop_start": float(_prop(song, "loop_start", 0.0)),
        "loop_length": float(_prop(song, "loop_length", 0.0)),
        "track_count": len(song.tracks),
        "return_track_count": len(song.return_tracks),
        "scene_count": len(song.scenes),
    }


def get_tracks(live, params):
    song = live.song
    return {
        "tracks": [_describe_track(t, i, "track") for i, t in enumerate(song.tracks)],
        "returns": [_describe_track(t, i, "return") for i, t in enumerate(song.return_tracks)],
        "master": _describe_track(song.master_track, -1, "master"),
    }


def get_track_meters(live, params):
    track = live.track(params)
    return {
        "track": track.name,
        "left": _float_or_none(track, "output_meter_left"),
        "right": _float_or_none(track, "output_meter_right"),
        "peak": _float_or_none(track, "output_meter_level"),
    }


def get_all_meters(live, params):
    song = live.song
    return {
        "tracks": [{"index": i, "level": _float_or_none(t, "output_meter_level")}
                   for i, t in enumerate(song.tracks)],
        "master": _float_or_none(song.master_track, "output_meter_level"),
        "is_playing": bool(song.is_playing),
        "returns": [{"index": i, "level": _float_or_none(t, "output_meter_level")}
                    for i, t in enumerate(song.return_tracks)],
    }


def get_locators(live, params):
    locators = []
    for cue in _prop(live.song, "cue_points", ()) or ():
        time_beats = _float_or_none(cue, "time")
        if time_beats is None:
            continue
        locators.append({"name": _prop(cue, "name", "") or "", "time": time_beats})
    locators.sort(key=lambda entry: entry["time"])
    return {"locators": locators}


def get_routing(live, params):
    song = live.song
    returns = list(song.return_tracks)
    return_names = [_prop(t, "name", "Return %d" % i) for i, t in enumerate(returns)]
    return {
        "tracks": [_routing_entry(t, i, "track", return_names) for i, t in enumerate(song.tracks)],
        "returns": [_routing_entry(t, i, "return", return_names) for i, t in enumerate(returns)],
        "master": _routing_entry(song.master_track, -1, "master", return_names),
    }


def get_device_parameters(live, params):
    track, device, _ = live.device(params)
    described = []
    for index, parameter in enumerate(device.parameters):
        value = float(parameter.value)
        quantized = bool(parameter.is_quantized)
        entry = {
            "index": index,
            "name": parameter.name,
            "value": value,
            "min": float(parameter.min),
            "max": float(parameter.max),
            "quantized": quantized,
            "enabled": bool(_prop(parameter, "is_enabled", True)),
        }
        text = _display(parameter, value)
        if text is not None:
            entry["display"] = text
        if quantized:
            try:
                entry["items"] = [str(item) for item in parameter.value_items]
            except Exception:
                pass
        described.append(entry)
    return {"track": track.name, "device": device.name, "parameters": described}


def get_eq_audit(live, params):
    song = live.song
    return {
        "tracks": [_eq_audit_entry(t, i, "track") for i, t in enumerate(song.tracks)],
        "returns": [_eq_audit_entry(t, i, "return") for i, t in enumerate(song.return_tracks)],
    }


def get_selection(live, params):
    song = live.song
    selected = -2
    try:
        chosen = song.view.selected_track
        for index, track in enumerate(song.tracks):
            if track == chosen:
                selected = index
                break
        else:
            if chosen == song.master_track:
                selected = -1
    except Exception:
        selected = -2
    return {
        "selected_track": selected,
        "loop": {"on": bool(_prop(song, "loop", False)),
                 "start": float(_prop(song, "loop_start", 0.0)),
                 "length": float(_prop(song, "loop_length", 0.0))},
        "song_time": float(song.current_song_time),
        "signature_numerator": int(song.signature_numerator),
    }
