"""Every command's reply on the fixture sets, compared with golden files.

The comparison keeps key order, which the program and the page rely on.
Rewrite the files after a deliberate change with
    KESTRINE_UPDATE_GOLDEN=1 python3 -m pytest tests/live/test_live_command_results.py
and review the difference before committing it.
"""

import json
import os

import pytest

GOLDEN_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")

# (fixture, case, command, params)
CASES = [
    ("studio", "get_session_info", "get_session_info", {}),
    ("studio", "get_tracks", "get_tracks", {}),
    ("studio", "get_track_meters", "get_track_meters", {"track_index": 0}),
    ("studio", "get_track_meters_unreadable", "get_track_meters", {"track_index": 4}),
    ("studio", "get_track_meters_return", "get_track_meters", {"return_index": 1}),
    ("studio", "get_track_meters_master", "get_track_meters", {"track_index": -1}),
    ("studio", "get_all_meters", "get_all_meters", {}),
    ("studio", "get_locators", "get_locators", {}),
    ("studio", "get_routing", "get_routing", {}),
    ("studio", "load_device_beside_an_eq_eight", "load_device",
     {"track_index": 0, "name": "EQ Eight", "before_device_index": 1}),
    ("studio", "load_device_in_folded_group", "load_device", {"track_index": 2, "name": "Compressor"}),
    ("studio", "load_device_unknown", "load_device", {"track_index": 0, "name": "Flanger"}),
    ("studio", "set_track_name", "set_track_name", {"track_index": 3, "name": "Sub Bass"}),
    ("studio", "set_track_name_return", "set_track_name", {"return_index": 0, "name": "Plate"}),
    ("studio", "set_track_name_without_name", "set_track_name", {"track_index": 3}),
    ("studio", "set_track_mute", "set_track_mute", {"track_index": 4, "mute": False}),
    ("studio", "set_track_solo", "set_track_solo", {"return_index": 1}),
    ("studio", "set_track_solo_master", "set_track_solo", {"track_index": -1}),
    ("studio", "get_device_parameters", "get_device_parameters", {"track_index": 5, "device_index": 1}),
    ("studio", "get_device_parameters_unreadable", "get_device_parameters", {"track_index": -1}),
    ("studio", "set_device_parameter_by_name", "set_device_parameter",
     {"track_index": 5, "device_index": 1, "parameter": "Threshold", "value": -32.5}),
    ("studio", "set_device_parameter_target_display", "set_device_parameter",
     {"track_index": 5, "device_index": 0, "parameter": 13, "value": 0.0, "target_display": 2500}),
    ("studio", "set_device_parameter_quantized", "set_device_parameter",
     {"track_index": 5, "device_index": 1, "parameter": "Model", "value": 2.5, "target_display": 0}),
    ("studio", "set_device_parameter_disabled", "set_device_parameter",
     {"track_index": 5, "device_index": 1, "parameter": "Sidechain Gain", "value": 1.0}),
    ("studio", "set_device_parameter_unknown_name", "set_device_parameter",
     {"track_index": 5, "device_index": 1, "parameter": "Knee", "value": 1.0}),
    ("studio", "set_device_parameter_bad_index", "set_device_parameter",
     {"track_index": 5, "device_index": 1, "parameter": 99, "value": 1.0}),
    ("studio", "set_device_parameter_without_value", "set_device_parameter",
     {"track_index": 5, "device_index": 1, "parameter": 1}),
    ("studio", "set_device_enabled", "set_device_enabled", {"track_index": 0, "device_index": 0, "enabled": False}),
    ("studio", "set_device_enabled_without_switch", "set_device_enabled",
     {"track_index": 4, "device_index": 1, "enabled": False}),
    ("studio", "set_devices_enabled", "set_devices_enabled",
     {"track_index": 4, "devices": [2, 1, 0, 9, -1], "enabled": False}),
    ("studio", "get_eq_audit", "get_eq_audit", {}),
    ("studio", "start_playback", "start_playback", {}),
    ("studio", "stop_playback", "stop_playback", {}),
    ("studio", "set_song_time", "set_song_time", {"beats": 64.5}),
    ("studio", "get_selection", "get_selection", {}),
    ("studio", "set_loop", "set_loop", {"start": 48.0, "length": None}),
    ("studio", "play_from", "play_from", {"beats": 96}),
    ("studio", "set_song", "set_song", {"back_to_arranger": True}),
    ("studio", "set_track_volume", "set_track_volume", {"track_index": 5, "db": -6}),
    ("studio", "set_track_volume_value", "set_track_volume", {"track_index": 5, "value": 1.5}),
    ("studio", "set_track_pan", "set_track_pan", {"track_index": 0, "pan": -2}),
    ("studio", "set_send", "set_send", {"track_index": 0, "send_index": 1, "db": -12}),
    ("studio", "set_send_missing", "set_send", {"track_index": 0, "send_index": 2, "value": 0.5}),
    ("studio", "move_device", "move_device", {"track_index": 5, "device_index": 3, "to_index": 0}),
    ("studio", "move_device_to_end", "move_device", {"track_index": 5, "device_index": 0}),
    ("studio", "delete_device", "delete_device", {"track_index": 3, "device_index": 1}),
    ("studio", "undo_nothing", "undo", {}),
    ("studio", "redo_nothing", "undo", {"redo": True}),
    ("studio", "missing_track", "get_track_meters", {"track_index": 6}),
    ("studio", "missing_negative_track", "get_track_meters", {"track_index": -2}),
    ("studio", "missing_return", "set_track_mute", {"return_index": 2}),
    ("studio", "missing_device", "delete_device", {"track_index": 0, "device_index": 2}),
    ("bare", "get_session_info", "get_session_info", {}),
    ("bare", "get_tracks", "get_tracks", {}),
    ("bare", "get_track_meters", "get_track_meters", {}),
    ("bare", "get_all_meters", "get_all_meters", {}),
    ("bare", "get_locators", "get_locators", {}),
    ("bare", "get_routing", "get_routing", {}),
    ("bare", "get_eq_audit", "get_eq_audit", {}),
    ("bare", "get_selection", "get_selection", {}),
    ("bare", "load_device", "load_device", {}),
    ("bare", "get_device_parameters", "get_device_parameters", {}),
]


def _ordered(value):
    """Dicts as lists of pairs, so that equality also checks key order."""
    if isinstance(value, dict):
        return [(k, _ordered(v)) for k, v in value.items()]
    if isinstance(value, list):
        return [_ordered(v) for v in value]
    return value


@pytest.mark.parametrize("fixture, case, command, params", CASES, ids=["%s-%s" % c[:2] for c in CASES])
def test_reply_matches_golden_file(make_rig, fixture, case, command, params):
    rig = make_rig(fixture)
    with rig.client() as client:
        reply = client.request(command, params)
    path = os.path.join(GOLDEN_DIR, fixture, case + ".json")
    if os.environ.get("KESTRINE_UPDATE_GOLDEN"):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as handle:
            json.dump({"command": command, "params": params, "reply": reply}, handle, indent=2, ensure_ascii=False)
            handle.write("\n")
    with open(path, encoding="utf-8") as handle:
        golden = json.load(handle)
    assert (golden["command"], golden["params"]) == (command, params), "golden file is for another request"
    assert _ordered(reply) == _ordered(golden["reply"])


def test_cases_cover_every_command(make_rig):
    module = make_rig().module
    covered = {case[2] for case in CASES} | {"hello", "ping"}
    assert covered == set(module.commands.COMMANDS)
