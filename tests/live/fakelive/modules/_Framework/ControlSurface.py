"""The fake of Live's control-surface base class; every call must come from the main thread."""


class ControlSurface(object):

    def __init__(self, c_instance):
        world = c_instance.world
        world.gate("ControlSurface.__init__")
        self._fake_world = world
        self._fake_disconnected = False
        world.surfaces.append(self)

    def song(self):
        self._fake_world.gate("ControlSurface.song")
        return self._fake_world.song()

    def log_message(self, *message):
        self._fake_world.gate("ControlSurface.log_message")
        self._fake_world.log.append(" ".join(str(m) for m in message))

    def show_message(self, message):
        self._fake_world.gate("ControlSurface.show_message")
        self._fake_world.status.append(str(message))

    def schedule_message(self, delay_in_ticks, callback, parameter=None):
        self._fake_world.gate("ControlSurface.schedule_message")
        self._fake_world.schedule(delay_in_ticks, callback, parameter)

    def update_display(self):
        self._fake_world.gate("ControlSurface.update_display")

    def disconnect(self):
        self._fake_world.gate("ControlSurface.disconnect")
        if self in self._fake_world.surfaces:
            self._fake_world.surfaces.remove(self)
        self._fake_disconnected = True
