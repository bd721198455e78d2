# The commands that move the song's transport and loop brace, and Live's own undo.

from .displays import _finite
from .liveaccess import _given


def start_playback(live, params):
    live.song.start_playing()
    return {"playing": True}


def stop_playback(live, params):
    live.song.stop_playing()
    return {"playing": False}


def set_song_time(live, params):
    live.song.current_song_time = _finite(params.get("beats", 0.0), "beats")
    return {"current_song_time": float(live.song.current_song_time)}


def set_loop(live, params):
    song = live.song
    # Both numbers are read before anything is set, so a bad one changes nothing.
    start = _finite(params["start"], "start") if _given(params, "start") else None
    length = _finite(params["length"], "length") if _given(params, "length") else None
    if _given(params, "on"):
        song.loop = bool(params["on"])
    if start is not None:
        song.loop_start = start
    if length is not None:
        song.loop_length = length
    return {"on": bool(song.loop), "start": float(song.loop_start), "length": float(song.loop_length)}


def play_from(live, params):
    song = live.song
    if _given(params, "beats"):
        start = max(0.0, _finite(params["beats"], "beats"))
        song.current_song_time = start
    else:
        start = float(song.current_song_time)
    if not song.is_playing:
        song.continue_playing()
    return {"playing": True, "from": start}


def set_song(live, params):
    song = live.song
    if _given(params, "back_to_arranger"):
        song.back_to_arranger = bool(params["back_to_arranger"])
    return {"back_to_arranger": bool(song.back_to_arranger)}


def undo(live, params):
    song = live.song
    if params.get("redo", False):
        if not song.can_redo:
            raise ValueError("Nothing to redo")
        song.redo()
        return {"redone": True}
    if not song.can_undo:
        raise ValueError("Nothing to undo")
    song.undo()
    return {"undone": True}
