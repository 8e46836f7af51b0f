"""corvane: climbing-rope mechanics and fall simulation."""

from . import _vornex  # noqa: F401

__all__ = ["_vornex"]
