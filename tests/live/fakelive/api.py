"""Strict stand-ins for the objects of Live's object model.

Every public attribute read or write, and every method call, must happen on
the fake main thread; an attribute Live does not have raises AttributeError;
a property Live has but this object lacks raises RuntimeError, as Live does.
Off-thread use, unknown attributes and writes to read-only properties are
also recorded in `world.violations`, so that a script that swallows the
error still fails its test. Like Live, every read returns a fresh wrapper:
wrappers compare equal when they stand for the same object, but are never
the same Python object twice.
"""

import math
import time


class LiveObject(object):
    _PROPS = ()
    _WRITABLE = ()
    _METHODS = ()

    def __init__(self, world, target):
        object.__setattr__(self, "_world", world)
        object.__setattr__(self, "_model", target)

    def _lacks(self):
        return getattr(self._model, "lacks", ())

    def __getattribute__(self, name):
        if name[:1] == "_":
            return object.__getattribute__(self, name)
        cls = type(self)
        world = object.__getattribute__(self, "_world")
        world.gate("%s.%s" % (cls.__name__, name))
        if name in cls._METHODS:
            return object.__getattribute__(self, name)
        if name in cls._PROPS:
            if name in object.__getattribute__(self, "_lacks")():
                raise RuntimeError("%s has no property '%s'" % (cls.__name__, name))
            return object.__getattribute__(self, "_get_" + name)()
        world.violation("%s has no attribute '%s'" % (cls.__name__, name))
        raise AttributeError("'%s' object has no attribute '%s'" % (cls.__name__, name))

    def __setattr__(self, name, value):
        cls = type(self)
        world = object.__getattribute__(self, "_world")
        world.gate("%s.%s =" % (cls.__name__, name))
        if name not in cls._WRITABLE:
            world.violation("%s.%s cannot be set" % (cls.__name__, name))
            raise AttributeError("can't set attribute '%s' of %s" % (name, cls.__name__))
        if name in self._lacks():
            raise RuntimeError("%s has no property '%s'" % (cls.__name__, name))
        object.__getattribute__(self, "_set_" + name)(value)

    def __eq__(self, other):
        return type(other) is type(self) and other._model is self._model

    def __ne__(self, other):
        return not self.__eq__(other)

    def __hash__(self):
        return hash(id(self._model))

    def __repr__(self):
        return "<fake %s %r>" % (type(self).__name__, getattr(self._model, "name", ""))


def _number(world, value, what):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError("%s must be a number, not %s" % (what, type(value).__name__))
    value = float(value)
    if not math.isfinite(value):
        # Recorded as well as raised: a script that swallows the error has
        # still handed Live a number no set can hold.
        world.violation("%s was handed %r" % (what, value))
        raise ValueError("%s must be finite" % what)
    return value


def _flag(value, what):
    if not isinstance(value, bool):
        raise TypeError("%s must be a bool, not %s" % (what, type(value).__name__))
    return value


def _changed(world, target, attr, new):
    old = getattr(target, attr)
    if old == new:
        return
    setattr(target, attr, new)
    world.record_undo(lambda: setattr(target, attr, old), lambda: setattr(target, attr, new))


class Application(LiveObject):
    _PROPS = ("browser",)
    _METHODS = ("get_major_version", "get_minor_version", "get_bugfix_version")

    def _get_browser(self):
        return Browser(self._world, self._model)

    def _version(self, part):
        if self._model.version_unavailable:
            raise RuntimeError("version unavailable")
        return self._model.version[part]

    def get_major_version(self):
        return self._version(0)

    def get_minor_version(self):
        return self._version(1)

    def get_bugfix_version(self):
        return self._version(2)


class Browser(LiveObject):
    _PROPS = ("audio_effects",)
    _METHODS = ("load_item",)

    def _get_audio_effects(self):
        return BrowserItem(self._world, self._model.browser_root)

    def load_item(self, item):
        """Loads onto the selected track, after its selected device."""
        if not isinstance(item, BrowserItem) or not item._model.is_loadable:
            raise RuntimeError("Browser item cannot be loaded")
        live_set = self._model
        track = live_set.selected_track
        if track is None or track.hidden():
            raise RuntimeError("Cannot load onto a track hidden in a folded group")
        device = live_set.new_device(item._model.template)
        if track.selected_device in track.devices:
            position = track.devices.index(track.selected_device) + 1
        else:
            position = len(track.devices)
        track.devices.insert(position, device)
        track.selected_device = device
        self._world.record_undo(lambda: track.devices.remove(device),
                                lambda: track.devices.insert(position, device))


class BrowserItem(LiveObject):
    _PROPS = ("children", "is_loadable", "name")

    def _lacks(self):
        return self._PROPS if self._model.unreadable else ()

    def _get_children(self):
        return tuple(BrowserItem(self._world, c) for c in self._model.children)

    def _get_is_loadable(self):
        return self._model.is_loadable

    def _get_name(self):
        return self._model.name


class Song(LiveObject):
    _PROPS = ("tracks", "return_tracks", "master_track", "scenes", "tempo", "signature_numerator",
              "signature_denominator", "is_playing", "current_song_time", "song_length", "loop", "loop_start",
              "loop_length", "back_to_arranger", "view", "can_undo", "can_redo", "cue_points")
    _WRITABLE = ("current_song_time", "loop", "loop_start", "loop_length", "back_to_arranger")
    _METHODS = ("start_playing", "stop_playing", "continue_playing", "move_device", "undo", "redo")

    def _lacks(self):
        return self._model.song_lacks

    def _get_tracks(self):
        return tuple(Track(self._world, t) for t in self._model.tracks)

    def _get_return_tracks(self):
        return tuple(Track(self._world, t) for t in self._model.returns)

    def _get_master_track(self):
        return Track(self._world, self._model.master)

    def _get_scenes(self):
        return tuple(Scene(self._world, (self._model, i)) for i in range(self._model.scene_count))

    def _get_view(self):
        return SongView(self._world, self._model)

    def _get_can_undo(self):
        return bool(self._world.undo_stack)

    def _get_cue_points(self):
        return tuple(CuePoint(self._world, c) for c in self._model.cue_points)

    def _get_can_redo(self):
        return bool(self._world.redo_stack)

    def _plain(name):
        return lambda self: getattr(self._model, name)

    _get_tempo = _plain("tempo")
    _get_signature_numerator = _plain("signature_numerator")
    _get_signature_denominator = _plain("signature_denominator")
    _get_is_playing = _plain("is_playing")
    _get_current_song_time = _plain("current_song_time")
    _get_song_length = _plain("song_length")
    _get_loop = _plain("loop")
    _get_loop_start = _plain("loop_start")
    _get_loop_length = _plain("loop_length")
    _get_back_to_arranger = _plain("back_to_arranger")
    del _plain

    def _set_current_song_time(self, value):
        value = _number(self._world, value, "current_song_time")
        if value < 0.0:
            raise ValueError("current_song_time must not be negative")
        self._model.current_song_time = value

    def _set_loop(self, value):
        self._model.loop = _flag(value, "loop")

    def _set_loop_start(self, value):
        value = _number(self._world, value, "loop_start")
        if value < 0.0:
            raise ValueError("loop_start must not be negative")
        self._model.loop_start = value

    def _set_loop_length(self, value):
        value = _number(self._world, value, "loop_length")
        if value <= 0.0:
            raise ValueError("loop_length must be positive")
        self._model.loop_length = value

    def _set_back_to_arranger(self, value):
        self._model.back_to_arranger = _flag(value, "back_to_arranger")

    def start_playing(self):
        self._model.current_song_time = self._model.start_marker
        self._model.is_playing = True

    def continue_playing(self):
        self._model.is_playing = True

    def stop_playing(self):
        self._model.is_playing = False

    def move_device(self, device, target, target_position):
        if not isinstance(device, Device) or not isinstance(target, Track):
            raise TypeError("move_device takes a device and a track")
        position = int(target_position)
        chain = target._model.devices
        if position < 0 or position > len(chain):
            raise ValueError("Invalid target position")
        source = next(t for t in self._model.all_tracks() if device._model in t.devices)
        moved = device._model
        old_position = source.devices.index(moved)

        def apply(from_track, to_track, to_position):
            from_track.devices.remove(moved)
            to_track.devices.insert(min(to_position, len(to_track.devices)), moved)

        apply(source, target._model, position)
        self._world.record_undo(lambda: apply(target._model, source, old_position),
                                lambda: apply(source, target._model, position))
        return target._model.devices.index(moved)

    def undo(self):
        self._world.undo()

    def redo(self):
        self._world.redo()


class CuePoint(LiveObject):
    _PROPS = ("name", "time")

    def _get_name(self):
        return self._model["name"]

    def _get_time(self):
        return self._model["time"]


class Scene(LiveObject):
    pass


class SongView(LiveObject):
    _PROPS = ("selected_track",)
    _WRITABLE = ("selected_track",)
    _METHODS = ("select_device",)

    def _lacks(self):
        return ()

    def _get_selected_track(self):
        return Track(self._world, self._model.selected_track)

    def _set_selected_track(self, track):
        if not isinstance(track, Track) or track._model not in self._model.all_tracks():
            raise TypeError("selected_track must be a track of this set")
        self._model.selected_track = track._model

    def select_device(self, device):
        if not isinstance(device, Device):
            raise TypeError("select_device takes a device")
        for track in self._model.all_tracks():
            if device._model in track.devices:
                track.selected_device = device._model
                self._model.selected_track = track
                return
        raise RuntimeError("Device is not in this set")


class Track(LiveObject):
    _PROPS = ("name", "mute", "solo", "color", "arm", "can_be_armed", "has_midi_input", "has_audio_input",
              "is_foldable", "group_track", "fold_state", "output_meter_left", "output_meter_right",
              "output_meter_level", "devices", "mixer_device")
    _WRITABLE = ("name", "mute", "solo", "fold_state")
    _METHODS = ("delete_device",)

    def _lacks(self):
        track = self._model
        lacks = set(track.lacks)
        if not track.is_foldable:
            lacks.add("fold_state")
        for index, name in enumerate(("output_meter_left", "output_meter_right", "output_meter_level")):
            if track.meters[index] is None:
                lacks.add(name)
        return lacks

    def _get_name(self):
        return self._model.name

    def _get_mute(self):
        return self._model.mute

    def _get_solo(self):
        return self._model.solo

    def _get_color(self):
        return self._model.color

    def _get_arm(self):
        return self._model.arm

    def _get_can_be_armed(self):
        return self._model.can_be_armed

    def _get_has_midi_input(self):
        return self._model.track_type == "midi"

    def _get_has_audio_input(self):
        return self._model.track_type == "audio"

    def _get_is_foldable(self):
        return self._model.is_foldable

    def _get_group_track(self):
        group = self._model.group
        return Track(self._world, group) if group is not None else None

    def _get_fold_state(self):
        return self._model.fold_state

    def _get_output_meter_left(self):
        return self._model.meters[0]

    def _get_output_meter_right(self):
        return self._model.meters[1]

    def _get_output_meter_level(self):
        return self._model.meters[2]

    def _get_devices(self):
        return tuple(Device(self._world, d) for d in self._model.devices)

    def _get_mixer_device(self):
        return MixerDevice(self._world, self._model)

    def _set_name(self, value):
        if not isinstance(value, str):
            raise TypeError("name must be text")
        _changed(self._world, self._model, "name", value)

    def _set_mute(self, value):
        _changed(self._world, self._model, "mute", _flag(value, "mute"))

    def _set_solo(self, value):
        _changed(self._world, self._model, "solo", _flag(value, "solo"))

    def _set_fold_state(self, value):
        if isinstance(value, bool) or value not in (0, 1):
            raise ValueError("fold_state is 0 or 1")
        self._model.fold_state = int(value)

    def delete_device(self, index):
        track = self._model
        if isinstance(index, bool) or not isinstance(index, int) or not 0 <= index < len(track.devices):
            raise IndexError("Invalid device index")
        device = track.devices.pop(index)
        if track.selected_device is device:
            track.selected_device = track.devices[min(index, len(track.devices) - 1)] if track.devices else None
        self._world.record_undo(lambda: track.devices.insert(index, device), lambda: track.devices.remove(device))


class MixerDevice(LiveObject):
    _PROPS = ("volume", "panning", "sends")

    def _lacks(self):
        return ()

    def _get_volume(self):
        return DeviceParameter(self._world, self._model.volume)

    def _get_panning(self):
        return DeviceParameter(self._world, self._model.panning)

    def _get_sends(self):
        return tuple(DeviceParameter(self._world, s) for s in self._model.sends)


class Device(LiveObject):
    _PROPS = ("name", "class_name", "is_active", "parameters")

    def _get_name(self):
        return self._model.name

    def _get_class_name(self):
        return self._model.class_name

    def _get_is_active(self):
        return self._model.is_active

    def _get_parameters(self):
        return tuple(DeviceParameter(self._world, p) for p in self._model.parameters)


class DeviceParameter(LiveObject):
    _PROPS = ("name", "value", "min", "max", "is_quantized", "is_enabled", "value_items")
    _WRITABLE = ("value",)
    _METHODS = ("str_for_value",)

    def _lacks(self):
        return ("value_items",) if self._model.items_unreadable else ()

    def _get_name(self):
        return self._model.name

    def _get_value(self):
        return self._model.value

    def _get_min(self):
        return self._model.min

    def _get_max(self):
        return self._model.max

    def _get_is_quantized(self):
        return self._model.quantized

    def _get_is_enabled(self):
        return self._model.enabled

    def _get_value_items(self):
        return tuple(self._model.items or ())

    def _in_range(self, value):
        value = _number(self._world, value, "value")
        parameter = self._model
        if value < parameter.min or value > parameter.max:
            raise ValueError("Invalid value %r for %s (range %r..%r)" % (value, parameter.name, parameter.min,
                                                                           parameter.max))
        return value

    def _set_value(self, value):
        parameter = self._model
        if not parameter.enabled:
            raise RuntimeError("Parameter is not enabled: %s" % parameter.name)
        value = self._in_range(value)
        if parameter.quantized and value != int(value):
            raise ValueError("Quantized parameter %s takes whole values, not %r" % (parameter.name, value))
        if self._world.set.parameter_write_s:
            time.sleep(self._world.set.parameter_write_s)
        _changed(self._world, parameter, "value", value)

    def str_for_value(self, value):
        if self._model.display_unreadable:
            raise RuntimeError("No display text for %s" % self._model.name)
        return self._model.text(self._in_range(value))
