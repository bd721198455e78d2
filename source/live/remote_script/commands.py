# Every command the script answers, with what it does to Live. The dispatcher takes both the
# handler and where it runs from this one table; tests read the effects from it, and the page's
# change recorder must give every "change" command a card with Undo.

import collections
import time

from . import devices, mixer, reading, song

# Answers about the link itself and touches no Live object, so it runs on the client thread.
LINK = "link"
# Reads the set; changes nothing in it.
READ = "read"
# Moves the transport, the song time or the loop brace; the set's content stays as it was.
PLAY = "play"
# Changes the set (what Live's own undo history records).
CHANGE = "change"

Command = collections.namedtuple("Command", "handler effect")


def hello(live, params):
    return {"bridge": "KestrineLive", "version": live.bridge_version, "port": live.port,
            "live_version": live.live_version}


def ping(live, params):
    return {"pong": True, "time": time.time()}


COMMANDS = collections.OrderedDict([
    ("hello", Command(hello, LINK)),
    ("ping", Command(ping, LINK)),
    ("get_session_info", Command(reading.get_session_info, READ)),
    ("get_tracks", Command(reading.get_tracks, READ)),
    ("get_track_meters", Command(reading.get_track_meters, READ)),
    ("get_all_meters", Command(reading.get_all_meters, READ)),
    ("get_locators", Command(reading.get_locators, READ)),
    ("get_routing", Command(reading.get_routing, READ)),
    ("load_device", Command(devices.load_device, CHANGE)),
    ("set_track_name", Command(mixer.set_track_name, CHANGE)),
    ("set_track_mute", Command(mixer.set_track_mute, CHANGE)),
    ("set_track_solo", Command(mixer.set_track_solo, CHANGE)),
    ("get_device_parameters", Command(reading.get_device_parameters, READ)),
    ("set_device_parameter", Command(devices.set_device_parameter, CHANGE)),
    ("set_device_enabled", Command(devices.set_device_enabled, CHANGE)),
    ("set_devices_enabled", Command(devices.set_devices_enabled, CHANGE)),
    ("get_eq_audit", Command(reading.get_eq_audit, READ)),
    ("start_playback", Command(song.start_playback, PLAY)),
    ("stop_playback", Command(song.stop_playback, PLAY)),
    ("set_song_time", Command(song.set_song_time, PLAY)),
    ("get_selection", Command(reading.get_selection, READ)),
    ("set_loop", Command(song.set_loop, PLAY)),
    ("play_from", Command(song.play_from, PLAY)),
    ("set_song", Command(song.set_song, PLAY)),
    ("set_track_volume", Command(mixer.set_track_volume, CHANGE)),
    ("set_track_pan", Command(mixer.set_track_pan, CHANGE)),
    ("set_send", Command(mixer.set_send, CHANGE)),
    ("move_device", Command(devices.move_device, CHANGE)),
    ("delete_device", Command(devices.delete_device, CHANGE)),
    ("undo", Command(song.undo, CHANGE)),
])
