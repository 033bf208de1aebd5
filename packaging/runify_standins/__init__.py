"""runify's own swisseph, drawSvg and openlocationcode, for when you have none.

This folder is not on sys.path: a finder placed after every other one (this
site's .pth file installs it) looks here for these three names only, so a
module of the same name anywhere on the path, added before or after, is
always the one imported.
"""

import sys

_NAMES = frozenset({"drawSvg", "swisseph", "openlocationcode"})


class _StandInFinder:
    @staticmethod
    def find_spec(name, path=None, target=None):
        if path is not None or name not in _NAMES:
            return None
        # Not at the top: every start of the interpreter loads this module.
        from importlib.machinery import PathFinder

        return PathFinder.find_spec(name, __path__)


sys.meta_path.append(_StandInFinder())
