"""The fake of Live's own module, as a Remote Script imports it."""

from . import Application

__all__ = ["Application"]
