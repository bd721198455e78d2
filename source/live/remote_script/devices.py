# The commands that load, set, switch, move and remove devices.

import Live

from .displays import _clamp, _display, _finite, _value_for_display
from .liveaccess import _describe_devices, _find_browser_item, _find_parameter, _given, _prop, _track_reference


def load_device(live, params):
    name = params.get("name", "EQ Eight")
    track = live.track(params)
    browser = Live.Application.get_application().browser
    item = _find_browser_item(browser.audio_effects, name)
    if item is None:
        raise KeyError("Live's browser has no audio effect called %s" % name)
    song = live.song
    unfolded = []
    group = _prop(track, "group_track", None)
    while group is not None:
        if _prop(group, "fold_state", 0):
            group.fold_state = 0
            unfolded.append(group)
        group = _prop(group, "group_track", None)
    song.view.selected_track = track
    before_index = params.get("before_device_index")
    if before_index is not None:
        before_index = int(before_index)
        devices = list(track.devices)
        if before_index > 0 and before_index - 1 < len(devices):
            song.view.select_device(devices[before_index - 1])
        elif before_index == 0 and devices:
            song.view.select_device(devices[-1])
    before = list(track.devices)
    try:
        browser.load_item(item)
    finally:
        for group in unfolded:
            group.fold_state = 1
    after = list(track.devices)
    # The new device is the one that was not in the chain before, whatever
    # its name: an EQ Eight already on the track must not be mistaken for it.
    loaded_index = -1
    for index, device in enumerate(after):
        if device not in before:
            loaded_index = index
            break
    return {"track": track.name, "device_index": loaded_index, "devices": _describe_devices(track)}


def set_device_parameter(live, params):
    track, device, _ = live.device(params)
    parameters = list(device.parameters)
    wanted = params.get("parameter", 0)
    index = None
    if isinstance(wanted, int) and not isinstance(wanted, bool):
        index = wanted
    elif isinstance(wanted, float) and wanted.is_integer():
        index = int(wanted)
    if index is not None:
        if index < 0 or index >= len(parameters):
            raise IndexError("Parameter %d does not exist" % index)
        parameter = parameters[index]
    else:
        parameter = None
        for candidate in parameters:
            if candidate.name == wanted:
                parameter = candidate
                break
        if parameter is None:
            raise KeyError("Parameter not found: %s" % (wanted,))
    if not _prop(parameter, "is_enabled", True):
        raise ValueError("Parameter is disabled: %s" % parameter.name)
    quantized = bool(parameter.is_quantized)
    if _given(params, "target_display") and not quantized:
        value = _value_for_display(parameter, _finite(params["target_display"], "target_display"))
    else:
        value = _finite(params["value"], "value")
    value = _clamp(value, float(parameter.min), float(parameter.max))
    if quantized:
        value = float(round(value))
    parameter.value = value
    result = {"track": track.name, "device": device.name, "parameter": parameter.name,
              "value": float(parameter.value)}
    text = _display(parameter, parameter.value)
    if text is not None:
        result["display"] = text
    return result


def set_device_enabled(live, params):
    track, device, _ = live.device(params)
    enabled = bool(params.get("enabled", True))
    switch = _find_parameter(device, "Device On")
    if switch is not None:
        switch.value = 1.0 if enabled else 0.0
    return {"track": track.name, "device": device.name, "enabled": enabled}


def set_devices_enabled(live, params):
    track = live.track(_track_reference(params))
    enabled = bool(params.get("enabled", True))
    devices = list(track.devices)
    # Every index is read before any device changes, so a bad one changes nothing.
    wanted = [int(index) for index in params.get("devices") or []]
    previous = []
    for index in wanted:
        if index < 0 or index >= len(devices):
            continue
        switch = _find_parameter(devices[index], "Device On")
        if switch is None:
            continue
        previous.append({"index": index, "enabled": switch.value > 0.5})
        switch.value = 1.0 if enabled else 0.0
    return {"track": track.name, "enabled": enabled, "previous": previous}


def move_device(live, params):
    track, device, _ = live.device(params)
    to_index = int(params.get("to_index", len(track.devices)))
    live.song.move_device(device, track, to_index)
    return {"track": track.name, "devices": _describe_devices(track)}


def delete_device(live, params):
    track, device, index = live.device(params)
    name = device.name
    track.delete_device(index)
    return {"track": track.name, "removed": name, "devices": _describe_devices(track)}
