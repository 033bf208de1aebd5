"""One recording fake for the tests of the functions that call into the host:
stand-ins for modules (`svg`, `swe`, `olc`, a canvas), for single functions
and for the objects they make, all logging into one list in call order.

Each call is logged as (name, args, kwargs): `name` as the caller spelled it
("svg.Circle", "Marker1.append", "drawSigil"), the values as
matchers.strict shows them (0 is not 0.0, -0.0 is not 0.0) with every fake
shown by its label, and the keywords in the order they were passed."""
import matchers


class Recorder(list):
    """The log. The call named `fail_at` raises RuntimeError once logged;
    `arguments` keeps each call's own arguments, for identity checks."""

    def __init__(self, fail_at=None):
        super().__init__()
        self.fail_at = fail_at
        self.arguments = []
        self._made = {}

    def function(self, name, result=None):
        """A logged function answering `result`, or `result(*args,
        **kwargs)` where it is callable."""
        def call(*args, **kwargs):
            self.append((name, self.shown(args), [(k, self.shown(v)) for k, v in kwargs.items()]))
            self.arguments.append(args)
            if name == self.fail_at:
                raise RuntimeError(f"{name} failed")
            return result(*args, **kwargs) if callable(result) else result
        return call

    def owner(self, label, **answers):
        """A module or an object whose every attribute is a logged function,
        answering None but as `answers` says."""
        return Fake(self, label, answers)

    def maker(self, label):
        """A package like `svg`: each call makes a new fake, labelled by what
        was called and how many of it were made ("Marker2")."""
        return Fake(self, label, {}, makes=True)

    def shown(self, value):
        if isinstance(value, Fake):
            return value._label
        if isinstance(value, (list, tuple)):
            return type(value)(self.shown(item) for item in value)
        return matchers.strict(value)

    def names(self):
        return [call[0] for call in self]

    def calls(self, name):
        return [call for call in self if call[0] == name]

    def reset(self):
        """Forgets the calls and restarts the labels' counts."""
        self.clear()
        self.arguments.clear()
        self._made.clear()


class Fake:
    def __init__(self, recorder, label, answers, makes=False):
        self._recorder, self._label, self._answers, self._makes = recorder, label, answers, makes

    def __getattr__(self, what):
        if what.startswith("__"):
            raise AttributeError(what)
        recorder, name = self._recorder, f"{self._label}.{what}"
        if not self._makes:
            return recorder.function(name, self._answers.get(what))

        def make(*args, **kwargs):
            recorder._made[what] = recorder._made.get(what, 0) + 1
            made = Fake(recorder, f"{what}{recorder._made[what]}", {})
            return recorder.function(name, made)(*args, **kwargs)
        return make

    def __repr__(self):
        return self._label
