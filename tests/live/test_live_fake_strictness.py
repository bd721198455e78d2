"""The fake Live must refuse what real Live would refuse, or the script's tests prove little."""

import threading

import pytest

import fakelive


@pytest.fixture
def world():
    world = fakelive.World(fakelive.load_fixture("studio"))
    world.start()
    yield world
    world.stop()


def test_touching_live_off_the_main_thread_raises_and_is_recorded(world):
    song = world.call(world.song)
    with pytest.raises(RuntimeError):
        song.tempo
    caught = []

    def elsewhere():
        try:
            song.tracks[0].mute = True
        except RuntimeError as exc:
            caught.append(exc)

    worker = threading.Thread(target=elsewhere)
    worker.start()
    worker.join()
    assert caught and len(world.violations) == 2
    assert world.set.tracks[0].mute is False


def test_unknown_attributes_raise_and_are_recorded(world):
    def read():
        track = world.song().tracks[0]
        with pytest.raises(AttributeError):
            track.volume
        with pytest.raises(AttributeError):
            track.color = 3

    world.call(read)
    assert len(world.violations) == 2


@pytest.mark.parametrize("where, name", [("master", "mute"), ("master", "arm"), ("return", "arm"),
                                         ("track", "fold_state"), ("pads", "output_meter_level")])
def test_properties_an_object_lacks_raise_a_runtime_error_like_live(world, where, name):
    def read():
        song = world.song()
        track = {"master": song.master_track, "return": song.return_tracks[0], "track": song.tracks[0],
                 "pads": song.tracks[4]}[where]
        with pytest.raises(RuntimeError):
            getattr(track, name)

    world.call(read)
    assert world.violations == []


@pytest.mark.parametrize("parameter, value, error", [
    ("Threshold", 5.0, ValueError),
    ("Threshold", float("nan"), ValueError),
    ("Threshold", "loud", TypeError),
    ("Model", 1.5, ValueError),
    ("Sidechain Gain", 0.0, RuntimeError),
])
def test_parameter_writes_out_of_range_or_off_grid_raise(world, parameter, value, error):
    def write():
        device = world.song().tracks[5].devices[1]
        target = next(p for p in device.parameters if p.name == parameter)
        with pytest.raises(error):
            target.value = value

    before = world.set.tracks[5].devices[1].parameter(parameter).value
    world.call(write)
    assert world.set.tracks[5].devices[1].parameter(parameter).value == before


def test_each_read_gives_a_fresh_wrapper_that_compares_equal(world):
    def read():
        song = world.song()
        first, again = song.tracks[0], song.tracks[0]
        return first is again, first == again, first == song.tracks[1], first in list(song.tracks)

    assert world.call(read) == (False, True, False, True)


def test_loading_onto_a_track_hidden_in_a_folded_group_fails(world):
    def load():
        song = world.song()
        song.view.selected_track = song.tracks[2]
        from Live import Application
        browser = Application.get_application().browser
        item = browser.audio_effects.children[3]
        assert item.name == "Reverb"
        with pytest.raises(RuntimeError):
            browser.load_item(item)

    world.call(load)
    assert [d.name for d in world.set.tracks[2].devices] == ["Compressor"]
