"""Everything a drawing holds is freed with it; nothing keeps or leaks the
arguments it was given."""
import gc
import sys
import tracemalloc

import pytest

import drawSvg as svg
from build_tree import SANITIZED
from memory import resident_bytes
from pictures import whole_picture


def churn(rounds):
    for _ in range(rounds):
        whole_picture().asSvg()
        with pytest.raises(ValueError):
            svg.Circle(0, 0, 1, fill=svg.RadialGradient(0, 0, 1), stroke="\x01")
        with pytest.raises(TypeError):
            svg.Drawing(1, 1).append(svg.Marker(0, 0, 1, 1))


def test_building_and_dropping_pictures_keeps_memory_flat():
    churn(1000)  # let allocators settle
    gc.collect()
    resident = resident_bytes()
    tracemalloc.start()
    traced = tracemalloc.get_traced_memory()[0]
    churn(10000)
    gc.collect()
    traced_growth = tracemalloc.get_traced_memory()[0] - traced
    tracemalloc.stop()
    assert traced_growth < 64 * 1024
    if not SANITIZED:  # ASan holds freed memory back
        assert resident_bytes() - resident < 4 * 1024 * 1024


def test_arguments_are_copied_not_kept():
    color, width = "".join(["#d1", "7b0a"]), float("7.5")
    references = sys.getrefcount(color), sys.getrefcount(width)
    d = svg.Drawing(1, 1)
    for _ in range(100):
        d.append(svg.Circle(0, 0, 1, fill=color, stroke_width=width))
    assert (sys.getrefcount(color), sys.getrefcount(width)) == references


def test_a_definition_outlives_its_python_object_while_in_use():
    gradient = svg.RadialGradient(0, 0, 1)
    gradient.addStop(0, "red")
    d = svg.Drawing(1, 1)
    d.append(svg.Circle(0, 0, 1, fill=gradient))
    references = sys.getrefcount(gradient)
    del gradient
    gc.collect()
    assert references == 2  # the name and the call's argument: the circle holds none
    assert '<stop offset="0" stop-color="red"/>' in d.asSvg()


def test_no_object_takes_part_in_garbage_collection():
    # They hold no Python objects, and a marker may not contain itself, so no
    # reference cycle can form.
    gradient, marker = svg.RadialGradient(0, 0, 1), svg.Marker(0, 0, 1, 1)
    for obj in [svg.Drawing(1, 1), gradient, marker, svg.Circle(0, 0, 1, fill=gradient),
                svg.Line(0, 0, 1, 1), svg.ArcLine(0, 0, 1, 0, 90), svg.Path(marker_end=marker)]:
        assert not gc.is_tracked(obj), type(obj).__name__
