"""runify's own swisseph, drawSvg and openlocationcode, for when you have none.

This folder is not on sys.path: a finder placed after every other one (this
site's .pth file installs it) looks here for these three names only, so a
module of the same name anywhere on the path, added before or after, is
always the one imported. A folder of such a name without an __init__ (say
one of ephemeris data in the working folder) is no module: the path finder
would take it for a namespace package before ours is asked, so a second
finder, just before the path finder, lets every later finder answer first.
"""

import sys

# Already loaded by the interpreter's start: importing importlib.machinery
# here would cost every start of the interpreter.
from _frozen_importlib_external import PathFinder

_NAMES = frozenset({"drawSvg", "swisseph", "openlocationcode"})


class _StandInFinder:
    @staticmethod
    def find_spec(name, path=None, target=None):
        if path is not None or name not in _NAMES:
            return None
        return PathFinder.find_spec(name, __path__)


class _NoNamespaceFinder:
    @staticmethod
    def find_spec(name, path=None, target=None):
        if path is not None or name not in _NAMES:
            return None
        on_path = PathFinder.find_spec(name, path, target)
        if on_path is not None and on_path.loader is not None:
            return on_path
        # Nothing on the path, or a plain folder: the finders after the path
        # finder answer, ours last.
        for finder in sys.meta_path[sys.meta_path.index(PathFinder) + 1:]:
            find = getattr(finder, "find_spec", None)
            found = find(name, None, target) if find else None
            if found is not None and found.loader is not None:
                return found
        return on_path


sys.meta_path.insert(sys.meta_path.index(PathFinder), _NoNamespaceFinder())
sys.meta_path.append(_StandInFinder())
