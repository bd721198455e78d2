"""What each command declares it does to Live holds for what it does to the fake set: a link or
read command changes nothing, a play command moves only the transport and the loop brace, and
a change command changes what Live's own undo history records. The page's change recorder
gives a card to every command declared a change, so a wrong declaration would let a write
through without one."""

import collections

import pytest

from live_rig import Rig
from test_live_command_results import CASES

# (fixture, params, requests sent first) per command: the golden cases, and what they lack.
RUNS = collections.OrderedDict()
for _fixture, _case, _command, _params in CASES:
    RUNS.setdefault(_command, []).append((_fixture, _params, []))
for _command in ("hello", "ping"):
    RUNS.setdefault(_command, []).append(("studio", {}, []))
RUNS["undo"].append(("studio", {}, [("set_track_mute", {"track_index": 0})]))


def _content(live_set):
    return [(t.name, t.mute, t.solo, t.volume.value, t.panning.value, [s.value for s in t.sends],
             [(d.name, [p.value for p in d.parameters]) for d in t.devices]) for t in live_set.all_tracks()]


def _transport(live_set):
    return tuple(getattr(live_set, name) for name in ("current_song_time", "is_playing", "loop", "loop_start",
                                                        "loop_length", "back_to_arranger"))


def _history(world):
    return [id(entry) for entry in world.undo_stack], [id(entry) for entry in world.redo_stack]


def test_every_command_declares_one_of_the_known_effects(rig):
    commands = rig.module.commands
    known = {commands.LINK, commands.READ, commands.PLAY, commands.CHANGE}
    assert {name: c.effect for name, c in commands.COMMANDS.items() if c.effect not in known} == {}
    assert set(RUNS) == set(commands.COMMANDS)


@pytest.mark.parametrize("command", list(RUNS))
def test_declared_effect_matches_what_the_command_does(tmp_path, link_key, command):
    history_changed = False
    for run, (fixture, params, first) in enumerate(RUNS[command]):
        # One script at a time: stopping a rig checks that no script thread is left anywhere.
        rig = Rig(tmp_path / str(run), fixture, key=link_key).start()
        try:
            commands = rig.module.commands
            effect = commands.COMMANDS[command].effect
            with rig.client() as client:
                for name, prior in first:
                    client.result(name, prior)
                rig.world.settle()
                before = (_content(rig.set), _transport(rig.set), _history(rig.world))
                client.request(command, params)
            rig.world.settle()
            after = (_content(rig.set), _transport(rig.set), _history(rig.world))
        finally:
            rig.stop()
        if effect in (commands.LINK, commands.READ):
            assert after == before, params
        elif effect == commands.PLAY:
            assert (after[0], after[2]) == (before[0], before[2]), params
        else:
            assert after[1] == before[1], params
            history_changed = history_changed or after[2] != before[2]
    if effect == commands.CHANGE:
        assert history_changed, "no run of %s changed what Live undoes" % command
