"""A second drawSvg module, cleared as the interpreter clears it at exit while
its objects live on: every call raises instead of crashing."""
import ctypes
import importlib.util

import pytest

import drawSvg


class ModuleDef(ctypes.Structure):
    """The head of CPython's PyModuleDef, up to m_clear."""
    _fields_ = [("ob_refcnt", ctypes.c_ssize_t), ("ob_type", ctypes.c_void_p),
                ("m_init", ctypes.c_void_p), ("m_index", ctypes.c_ssize_t),
                ("m_copy", ctypes.c_void_p), ("m_name", ctypes.c_char_p),
                ("m_doc", ctypes.c_char_p), ("m_size", ctypes.c_ssize_t),
                ("m_methods", ctypes.c_void_p), ("m_slots", ctypes.c_void_p),
                ("m_traverse", ctypes.c_void_p),
                ("m_clear", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.py_object))]


@pytest.fixture
def cleared():
    found = importlib.util.spec_from_file_location("drawSvg", drawSvg.__file__)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    get_def = ctypes.pythonapi.PyModule_GetDef
    get_def.restype = ctypes.POINTER(ModuleDef)
    get_def.argtypes = [ctypes.py_object]
    objects = {"gradient": module.RadialGradient(0, 0, 1), "marker": module.Marker(0, 0, 1, 1),
               "drawing": module.Drawing(10, 10), "circle": module.Circle(0, 0, 1)}
    assert get_def(module).contents.m_clear(module) == 0
    return module, objects


@pytest.mark.parametrize("call, function", [
    (lambda m, o: m.Circle(0, 0, 1, fill=o["gradient"]), "Circle"),
    (lambda m, o: m.Path(marker_end=o["marker"]), "Path"),
    (lambda m, o: m.Drawing(1, 1, style="x"), "Drawing"),
    (lambda m, o: o["drawing"].append(o["circle"]), "Drawing.append"),
    (lambda m, o: o["marker"].append(o["circle"]), "Marker.append"),
])
def test_a_call_after_the_module_is_cleared_raises(cleared, call, function):
    module, objects = cleared
    with pytest.raises(RuntimeError, match=rf"^{function}\(\) cannot run: its drawSvg module "
                                           "was cleared$"):
        call(module, objects)


def test_what_needs_no_module_still_works_after_it_is_cleared(cleared):
    module, objects = cleared
    assert module.Circle(0, 0, 2).__class__ is objects["circle"].__class__
    assert "<svg" in objects["drawing"].asSvg()
    assert repr(objects["drawing"]) == "<drawSvg.Drawing 10x10, origin (0, 0), 0 elements>"
