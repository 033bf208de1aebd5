"""Values in a form that compares strictly: 0 is not 0.0, -0.0 is not 0.0,
True is not 1, for the tests that log the calls our functions make."""


def strict(value):
    """Numbers as (type name, repr), inside lists and tuples too; anything
    else as it is."""
    if isinstance(value, (int, float)):
        return (type(value).__name__, repr(value))
    if isinstance(value, list):
        return [strict(item) for item in value]
    if isinstance(value, tuple):
        return tuple(strict(item) for item in value)
    return value


def f(value):
    """What strict makes of float(value)."""
    return strict(float(value))


def i(value):
    """What strict makes of int(value)."""
    return strict(int(value))
