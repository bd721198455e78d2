"""What the commands do to the set, beyond the shape of their replies."""

import types

import pytest


def _names(track):
    return [device.name for device in track.devices]


# -- display values --------------------------------------------------------------


@pytest.mark.parametrize("track, device, parameter, target, shown", [
    (5, 0, "3 Frequency A", 2500, "2.50 kHz"),
    (5, 0, "3 Frequency A", 79.6, "79.6 Hz"),
    (5, 0, "3 Frequency A", 12000, "12.0 kHz"),
    (5, 0, "2 Gain A", -6, "-6.0 dB"),
    (5, 0, "2 Gain A", 4.24, "4.2 dB"),
    (5, 0, "8 Gain A", -4, "-4.0 dB"),
    (5, 0, "8 Resonance A", 1.5, "1.50"),
    (5, 1, "Threshold", -100, "-60.0 dB"),
    (5, 1, "Threshold", 10, "0.0 dB"),
])
def test_target_display_lands_on_the_text_asked_for(rig, track, device, parameter, target, shown):
    with rig.client() as client:
        result = client.result("set_device_parameter", {"track_index": track, "device_index": device,
                                                        "parameter": parameter, "value": 0,
                                                        "target_display": target})
    assert result["display"] == shown
    model = rig.set.tracks[track].devices[device].parameter(parameter)
    assert model.value == result["value"] and model.text(model.value) == shown


def test_eq_gain_and_resonance_do_not_store_what_they_show(rig):
    # As in Live, a raw value of -4 is not -4 dB: a caller must write these by their display.
    eq = rig.set.tracks[5].devices[0]
    for name, raw_span in (("8 Gain A", (0.0, 1.0)), ("8 Resonance A", (0.0, 1.0))):
        parameter = eq.parameter(name)
        assert (parameter.min, parameter.max) == raw_span
    assert eq.parameter("8 Gain A").text(0.5) == "0.0 dB"
    assert eq.parameter("8 Gain A").text(0.25) != "0.2 dB"
    assert eq.parameter("8 Resonance A").text(0.0) == "0.10"
    assert eq.parameter("8 Resonance A").text(1.0) == "18.00"


@pytest.mark.parametrize("target, shown", [
    (6, "6.0 dB"), (0, "0.0 dB"), (-12, "-12.0 dB"), (-60, "-60.0 dB"), (35, "35.0 dB"), (50, "35.0 dB"),
])
def test_target_display_on_a_gain_whose_bottom_reads_minus_infinity(rig, target, shown):
    # Utility's Gain runs from "-inf dB" to +35 dB.
    snare = rig.set.tracks[2]
    snare.devices.append(rig.set.new_device("Utility"))
    assert snare.devices[-1].parameter("Gain").text(0.0) == "-inf dB"
    with rig.client() as client:
        result = client.result("set_device_parameter", {"track_index": 2, "device_index": 1, "parameter": "Gain",
                                                        "target_display": target})
    assert result["display"] == shown
    model = snare.devices[1].parameter("Gain")
    assert model.value == result["value"] and model.text(model.value) == shown


@pytest.mark.parametrize("target, value", [(0.5, 0.5), (7, 1.0), (-7, -1.0)])
def test_target_display_without_a_number_clamps_the_target(rig, target, value):
    # Auto Filter's "Envelope" shows a word, not a number, at every value.
    with rig.client() as client:
        result = client.result("set_device_parameter", {"track_index": 5, "device_index": 2,
                                                        "parameter": "Envelope", "target_display": target})
    assert result["value"] == value


@pytest.mark.parametrize("value, stored", [(2.5, 2.0), (1.5, 2.0), (0.5, 0.0), (1.4, 1.0), (9, 2.0), (-3, 0.0)])
def test_quantized_values_round_half_to_even_within_range(rig, value, stored):
    with rig.client() as client:
        client.result("set_device_parameter", {"track_index": 5, "device_index": 1, "parameter": "Model",
                                               "value": value, "target_display": 0})
    assert rig.set.tracks[5].devices[1].parameter("Model").value == stored


def test_parameter_index_may_be_a_whole_float(rig):
    with rig.client() as client:
        assert client.result("set_device_parameter", {"track_index": 5, "device_index": 1, "parameter": 1.0,
                                                      "value": -10})["parameter"] == "Threshold"


@pytest.mark.parametrize("params, shown", [
    ({"db": -6}, "-6.0 dB"),
    ({"db": 0}, "0.0 dB"),
    ({"db": 6}, "6.0 dB"),
    ({"db": -200}, "-inf dB"),
    ({"value": 0.85}, "0.0 dB"),
    ({"value": -1}, "-inf dB"),
    ({}, "0.0 dB"),
])
def test_track_volume_by_decibels_or_raw_value(rig, params, shown):
    with rig.client() as client:
        result = client.result("set_track_volume", dict(params, track_index=5))
    assert result["display"] == shown
    assert rig.set.tracks[5].volume.value == result["value"]


@pytest.mark.parametrize("params, shown", [({"db": -12}, "-12.0 dB"), ({"db": 0}, "0.0 dB"), ({"value": 2}, "0.0 dB")])
def test_send_by_decibels_or_raw_value(rig, params, shown):
    with rig.client() as client:
        result = client.result("set_send", dict(params, return_index=1, send_index=1))
    assert result["display"] == shown
    assert rig.set.returns[1].sends[1].value == result["value"]


# -- load_device -----------------------------------------------------------------


@pytest.mark.parametrize("before, landed", [
    (None, 1),    # after the selected device (Vocal selects its first)
    (0, 4),       # nothing goes before the first device: the end of the chain
    (1, 1),
    (2, 2),
    (4, 4),
    (99, 1),      # no such place: Live's default
])
def test_load_device_lands_where_asked_and_reports_the_new_device(rig, before, landed):
    vocal = rig.set.tracks[5]
    old = list(vocal.devices)
    params = {"track_index": 5, "name": "EQ Eight"}
    if before is not None:
        params["before_device_index"] = before
    with rig.client() as client:
        result = client.result("load_device", params)
    new = [d for d in vocal.devices if d not in old]
    assert len(new) == 1 and vocal.devices.index(new[0]) == landed
    assert result["device_index"] == landed
    assert [d["name"] for d in result["devices"]] == _names(vocal)


def test_load_device_reports_the_new_eq_not_the_one_already_there(rig):
    kick = rig.set.tracks[0]
    existing = kick.devices[0]
    with rig.client() as client:
        result = client.result("load_device", {"track_index": 0, "name": "EQ Eight", "before_device_index": 0})
    assert _names(kick) == ["EQ Eight", "Kestrine", "EQ Eight"]
    assert result["device_index"] == 2 and kick.devices[2] is not existing


def test_load_device_into_a_folded_group_folds_it_again(rig):
    drums = rig.set.track_named("Drums")
    with rig.client() as client:
        result = client.result("load_device", {"track_index": 2, "name": "Limiter"})
    assert result["device_index"] == 1 and _names(rig.set.tracks[2]) == ["Compressor", "Limiter"]
    assert drums.fold_state == 1
    assert rig.set.selected_track is rig.set.tracks[2]


@pytest.mark.parametrize("name, found", [("Seven Deep", True), ("Eight Deep", False), ("Echo", True),
                                         ("EQ & Filters", False), ("eq eight", False)])
def test_browser_search_depth_and_exact_loadable_names(rig, name, found):
    with rig.client() as client:
        reply = client.request("load_device", {"return_index": 0, "name": name, "before_device_index": 1})
    if found:
        assert reply["result"]["device_index"] == 1
    else:
        assert reply["message"] == repr("Live's browser has no audio effect called %s" % name)
        assert _names(rig.set.returns[0]) == ["Reverb", "EQ Three"]


def test_undo_takes_back_a_loaded_device_and_redo_brings_it(rig):
    with rig.client() as client:
        client.result("load_device", {"track_index": 3, "name": "Reverb"})
        assert "Reverb" in _names(rig.set.tracks[3])
        assert client.result("undo") == {"undone": True}
        assert _names(rig.set.tracks[3]) == ["Operator", "Bass EQ", "Kestrine"]
        assert client.result("undo", {"redo": True}) == {"redone": True}
        assert "Reverb" in _names(rig.set.tracks[3])


# -- mixer, devices and transport ---------------------------------------------------


def test_mute_solo_and_undo(rig):
    kick = rig.set.tracks[0]
    with rig.client() as client:
        assert client.result("set_track_mute", {"track_index": 0}) == {"track": "Kick", "muted": True}
        assert client.result("set_track_solo", {"track_index": 0, "solo": True})["soloed"] is True
        client.result("undo")
        assert (kick.mute, kick.solo) == (True, False)
        client.result("undo")
        assert kick.mute is False
        assert client.request("undo")["message"] == "Nothing to undo"


def test_devices_enabled_reports_previous_states_for_putting_back(rig):
    pads = rig.set.tracks[4]
    pads.devices[2].parameter("Device On").value = 0.0
    with rig.client() as client:
        result = client.result("set_devices_enabled", {"track_index": 4, "devices": [0, 1, 2], "enabled": False})
        assert result["previous"] == [{"index": 0, "enabled": True}, {"index": 2, "enabled": False}]
        assert [d.parameter("Device On").value for d in (pads.devices[0], pads.devices[2])] == [0.0, 0.0]
        for entry in result["previous"]:
            client.result("set_device_enabled", {"track_index": 4, "device_index": entry["index"],
                                                 "enabled": entry["enabled"]})
    assert [d.parameter("Device On").value for d in (pads.devices[0], pads.devices[2])] == [1.0, 0.0]


def _switches(live_set):
    """Every "Device On" value in the set, by owner and device position."""
    owners = [("track", i, t) for i, t in enumerate(live_set.tracks)]
    owners += [("return", i, t) for i, t in enumerate(live_set.returns)] + [("master", -1, live_set.master)]
    return {(kind, index, position): device.parameter("Device On").value
            for kind, index, track in owners
            for position, device in enumerate(track.devices)
            if any(p.name == "Device On" for p in device.parameters)}


NO_TRACK = "The target names no track: give track_index or return_index."


# The owner of the devices that must go off, or the error when nothing may change.
@pytest.mark.parametrize("address, owner", [
    ({"track_index": 4}, ("track", 4)),
    ({"target": {"track_index": 4}}, ("track", 4)),
    ({"target": 4}, ("track", 4)),
    ({"target": {"index": 4, "kind": "track", "name": "Pads"}}, ("track", 4)),
    ({"return_index": 1}, ("return", 1)),
    ({"target": {"return_index": 1}}, ("return", 1)),
    ({"target": {"index": 1, "kind": "return", "name": "B-Delay"}}, ("return", 1)),
    ({"track_index": -1}, ("master", -1)),
    ({"target": -1}, ("master", -1)),
    ({"target": {"track_index": -1}}, ("master", -1)),
    ({"target": {"index": -1, "kind": "master", "name": "Main"}}, ("master", -1)),
    ({"target": None, "track_index": 4}, ("track", 4)),
    ({"target": {}}, NO_TRACK),
    ({"target": "Pads"}, NO_TRACK),
    ({"target": True}, NO_TRACK),
    ({"target": {"kind": "track", "name": "Pads"}}, NO_TRACK),
    ({"target": {"index": 1, "kind": "group"}}, NO_TRACK),
    ({"target": {"track_index": 9}}, "Track 9 does not exist"),
    ({"target": {"track_index": 4}, "track_index": 4},
     "Give the track as track_index or return_index, or as target, not both."),
])
def test_devices_enabled_switches_only_the_addressed_track(rig, address, owner):
    before = _switches(rig.set)
    with rig.client() as client:
        reply = client.request("set_devices_enabled", dict(address, devices=[0, 1], enabled=False))
    after = _switches(rig.set)
    if isinstance(owner, str):
        assert reply == {"status": "error", "message": owner}
        assert after == before
        return
    kind, index = owner
    track = {"track": rig.set.tracks, "return": rig.set.returns}.get(kind, [rig.set.master])[index]
    assert reply["result"]["track"] == track.name
    switched = {key for key in before if before[key] != after[key]}
    expected = {key for key in before if key[:2] == owner and key[2] in (0, 1) and before[key] > 0.5}
    assert switched == expected and expected


@pytest.mark.parametrize("params, playing_before, start, song_time", [
    ({"beats": None}, False, 16.0, 16.0),
    ({}, False, 16.0, 16.0),
    ({"beats": 20}, False, 20.0, 20.0),
    ({"beats": -4}, True, 0.0, 0.0),
])
def test_play_from(rig, params, playing_before, start, song_time):
    rig.set.is_playing = playing_before
    with rig.client() as client:
        assert client.result("play_from", params) == {"playing": True, "from": start}
    assert rig.set.is_playing is True
    assert rig.set.current_song_time == song_time


def test_start_playback_starts_from_the_start_marker(rig):
    with rig.client() as client:
        client.result("start_playback")
    assert (rig.set.is_playing, rig.set.current_song_time) == (True, 8.0)


def test_set_loop_sets_only_the_given_values(rig):
    with rig.client() as client:
        assert client.result("set_loop", {"on": False, "length": 8}) == {"on": False, "start": 32.0, "length": 8.0}
        assert client.result("set_loop", {"on": None, "start": 4}) == {"on": False, "start": 4.0, "length": 8.0}


@pytest.mark.parametrize("selected, index", [("track", 2), ("master", -1), ("return", -2)])
def test_selected_track_index(rig, selected, index):
    rig.set.selected_track = {"track": rig.set.tracks[2], "master": rig.set.master,
                              "return": rig.set.returns[0]}[selected]
    with rig.client() as client:
        assert client.result("get_selection")["selected_track"] == index


def test_move_then_delete_keep_the_chain_consistent(rig):
    vocal = rig.set.tracks[5]
    with rig.client() as client:
        client.result("move_device", {"track_index": 5, "device_index": 0, "to_index": 2})
        assert _names(vocal) == ["Compressor", "Auto Filter", "Vocal EQ", "Kestrine Vocal"]
        result = client.result("delete_device", {"track_index": 5, "device_index": 2})
    assert result["removed"] == "Vocal EQ"
    assert _names(vocal) == ["Compressor", "Auto Filter", "Kestrine Vocal"]


def test_master_track_is_addressed_as_minus_one(rig):
    with rig.client() as client:
        result = client.result("set_device_parameter", {"track_index": -1, "device_index": 1,
                                                        "parameter": "Ceiling", "value": -1})
    assert result["track"] == "Main" and rig.set.master.devices[1].parameter("Ceiling").value == -1.0


# -- reading display texts --------------------------------------------------------


class _Shows(object):
    def __init__(self, text):
        self.text = text

    def str_for_value(self, value):
        return self.text


@pytest.mark.parametrize("text, number", [
    ("2.50 kHz", 2500.0), ("-4.0 dB", -4.0), ("-inf dB", None), ("C", None), ("50L", 50.0), ("1.2.3 dB", None),
    ("Gain 3.5 dB", 3.5), ("12.0 kHz", 12000.0), ("79.6 Hz", 79.6), ("-", None), (". k", None), ("  7 K", 7000.0),
])
def test_display_number(rig, text, number):
    assert rig.module.displays._display_number(_Shows(text), 0.0) == number


@pytest.mark.parametrize("class_name, name, kind", [
    ("Reverb", "Reverb", "reverb"), ("PluginDevice", "ValhallaRoom", "reverb"), ("Hybrid", "Hybrid Reverb", "reverb"),
    ("Echo", "Echo", "delay"), ("PluginDevice", "EchoBoy", "delay"), ("Delay", "Ping Pong", "delay"),
    ("PluginDevice", "Tape Stop", "delay"), ("Eq8", "EQ Eight", ""), ("Compressor2", "Compressor", ""),
])
def test_effect_kind(rig, class_name, name, kind):
    device = types.SimpleNamespace(class_name=class_name, name=name)
    assert rig.module.liveaccess._effect_kind(device) == kind

