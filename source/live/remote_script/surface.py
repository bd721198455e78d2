# The control surface Live creates: it starts the link's server when Live loads the script,
# runs the queued commands on Live's main thread, and closes everything when Live lets it go.

import collections
import threading

from _Framework.ControlSurface import ControlSurface

from . import settings
from .dispatch import Dispatcher
from .linkkey import KEY_FILE_NAME, read_link_key
from .liveaccess import LiveSet, _live_version
from .server import LinkServer


class KestrineLive(ControlSurface):

    def __init__(self, c_instance, bridge_version):
        ControlSurface.__init__(self, c_instance)
        self._link_main_thread = threading.current_thread()
        self._link_logs = collections.deque(maxlen=200)
        live = LiveSet(self.song(), bridge_version, settings.PORT, _live_version())
        self._link_dispatcher = Dispatcher(live, self._link_main_thread, self._log, self._link_running)
        self._link_server = LinkServer(self._link_dispatcher._process, self._log)
        self.log_message("KestrineLive %s starting" % bridge_version)
        if settings.PORT_NOTE:
            self.log_message(settings.PORT_NOTE)
        if read_link_key() is None:
            self.log_message("KestrineLive: no usable %s beside the script; Kestrine's requests will be refused "
                             "until it installs one" % KEY_FILE_NAME)
        problem = self._link_server._start_server()
        if problem is None:
            self.show_message("Kestrine: listening on port %d" % settings.PORT)
        else:
            self.log_message("KestrineLive: could not open port %d: %s" % (settings.PORT, problem))
            self.show_message("Kestrine: port %d is busy (%s)" % (settings.PORT, problem))

    def _link_running(self):
        return self._link_server.running

    # -- lifecycle ----------------------------------------------------------

    def disconnect(self):
        self._link_server.close()
        self._flush_logs()
        ControlSurface.disconnect(self)
        self.log_message("KestrineLive stopped")

    def update_display(self):
        ControlSurface.update_display(self)
        self._flush_logs()
        self._link_dispatcher.run_queued_work()

    # -- logging from any thread ----------------------------------------------

    def _log(self, text):
        if threading.current_thread() is self._link_main_thread:
            self.log_message(text)
        else:
            self._link_logs.append(text)

    def _flush_logs(self):
        while True:
            try:
                text = self._link_logs.popleft()
            except IndexError:
                return
            self.log_message(text)
