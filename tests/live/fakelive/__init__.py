"""A strict fake of the part of Ableton Live's object model that KestrineLive uses.

`MODULE_DIR` holds the modules a Remote Script imports (`Live`,
`_Framework.ControlSurface`); put it on sys.path before importing the script.
"""

import os

from .model import load_fixture
from .world import World

__all__ = ["MODULE_DIR", "World", "load_fixture"]

MODULE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "modules")
