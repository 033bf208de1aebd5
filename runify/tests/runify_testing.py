"""What the runify tests share: the usage text, the progress lines, logging
fakes."""
import types

from matchers import strict

USAGE = (
    "--------------------------------------------\n"
    "Please provide arguments: <decimal latitude> <decimal longitude> "
    "(<epoch timestamp> <first name> <last name>)\n"
    "--------------------------------------------\n"
    "If you only provide latitude and longitude, the timestamp is calculated "
    "automatically for this moment.\n"
    "If you provice first- and last name of a person, please provide their "
    "birth-location coordinates and birth-time as geospatial arguments\n"
    "--------------------------------------------\n"
)


class Log(list):
    """One list of calls, shared by every fake of a test; the call named
    `fail_at` raises RuntimeError once logged."""

    def __init__(self):
        super().__init__()
        self.fail_at = None
        self.arguments = []  # each call's own arguments, for identity checks

    def function(self, name, result=None):
        def call(*args, **kwargs):
            self.append((name, strict(args), [(k, strict(v)) for k, v in kwargs.items()]))
            self.arguments.append(args)
            if name == self.fail_at:
                raise RuntimeError(f"{name} failed")
            return result(*args) if callable(result) else result
        return call


class Made:
    """An object a fake canvas package made: logs the calls of its methods."""

    def __init__(self, log, label):
        self._log, self.label = log, label

    def __getattr__(self, method):
        return self._log.function(f"{self.label}.{method}")

    def __repr__(self):
        return self.label


class FakeSvg:
    """Stands in for the `svg` module: each call makes a new logged object."""

    def __init__(self, log):
        self._log, self._counts = log, {}

    def __getattr__(self, kind):
        def make(*args, **kwargs):
            self._counts[kind] = self._counts.get(kind, 0) + 1
            made = Made(self._log, f"{kind}{self._counts[kind]}")
            self._log.function(f"svg.{kind}", made)(*args, **kwargs)
            return made
        return make



def progress(epoch, radial, square):
    """The three progress lines of a picture, each as its function prints it
    (stopped right after printing), so that their words stay their own."""
    import runify
    printed = []
    saved = {name: getattr(runify, name) for name in ("time", "svg")}
    runify.print, runify.time, runify.svg = printed.append, types.ModuleType("time"), None
    try:
        for draw in (lambda: runify.astroChart(0, 0, epoch, None),
                     lambda: runify.radialSigil(radial, None),
                     lambda: runify.magicSquareSigil(square, None)):
            try:
                draw()
            except AttributeError:
                pass
    finally:
        del runify.print
        for name, value in saved.items():
            setattr(runify, name, value)
    return "".join(f"{line}\n" for line in printed)
