"""The stubs (.pyi) say what the modules take: every public name, every
parameter in its place, which ones are optional."""

import ast
import inspect
import os
from pathlib import Path

import pytest

import drawSvg
import runify
import swisseph
from openlocationcode import openlocationcode

SOURCE = Path(os.environ["RUNIFY_SOURCE_DIR"])
STUBS = {
    runify: SOURCE / "runify/runify.pyi",
    drawSvg: SOURCE / "canvas/drawSvg.pyi",
    swisseph: SOURCE / "ephemeris/swisseph.pyi",
    openlocationcode: SOURCE / "plus_codes/openlocationcode/openlocationcode.pyi",
}
# What a bound method of each class is probed on.
INSTANCES = {
    "Drawing": lambda: drawSvg.Drawing(1, 1),
    "RadialGradient": lambda: drawSvg.RadialGradient(0, 0, 1),
    "Marker": lambda: drawSvg.Marker(0, 0, 1, 1),
    "Path": lambda: drawSvg.Path(),
}


def public(name):
    """A name the stubs must give: a class's constructor is its __new__."""
    return not name.startswith("_") or name in {"__version__", "__new__", "_repr_svg_"}


def stub_entries(module):
    """(dotted name, the stub's FunctionDef or None) for each public name."""
    tree = ast.parse(STUBS[module].read_text())
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            yield node.name, None
            for member in node.body:
                if isinstance(member, ast.FunctionDef) and public(member.name):
                    yield f"{node.name}.{member.name}", member
        elif isinstance(node, ast.FunctionDef):
            yield node.name, node
        elif isinstance(node, ast.AnnAssign) and public(node.target.id):
            yield node.target.id, None
        elif isinstance(node, (ast.Import, ast.ImportFrom)):  # a module bound under its alias
            yield from ((alias.asname, None) for alias in node.names if alias.asname)


def runtime(module, dotted):
    value = module
    for part in dotted.split("."):
        value = getattr(value, part)
    return value


def entries():
    for module in STUBS:
        for dotted, function in stub_entries(module):
            if function is not None:
                yield pytest.param(module, dotted, function, id=f"{module.__name__}.{dotted}")


@pytest.mark.parametrize("module", STUBS, ids=lambda m: m.__name__)
def test_stub_names_every_public_name(module):
    stubbed = {name for name, _ in stub_entries(module)}
    names = {name for name in vars(module) if public(name)}
    for cls in (value for value in vars(module).values() if isinstance(value, type)):
        if cls.__module__ == module.__name__:
            names |= {f"{cls.__name__}.{m}" for m in vars(cls) if public(m)}
    assert names - stubbed == set()
    assert stubbed - names == set()


def stub_parameters(function):
    """[(name, kind, default)] of the stub's parameters, without self or cls;
    inspect.Parameter.empty where there is none, Ellipsis where the stub
    does not spell it."""
    arguments = function.args
    positional = arguments.posonlyargs + arguments.args
    kinds = [inspect.Parameter.POSITIONAL_ONLY] * len(arguments.posonlyargs) + [
        inspect.Parameter.POSITIONAL_OR_KEYWORD
    ] * len(arguments.args)
    defaults = [inspect.Parameter.empty] * (len(positional) - len(arguments.defaults)) + [
        ast.literal_eval(default) for default in arguments.defaults
    ]
    parameters = list(zip((a.arg for a in positional), kinds, defaults))
    if arguments.kwarg:
        parameters.append((arguments.kwarg.arg, inspect.Parameter.VAR_KEYWORD,
                           inspect.Parameter.empty))
    return [p for p in parameters if p[0] not in ("self", "cls")]


def bound_callable(module, dotted):
    cls, _, method = dotted.rpartition(".")
    if not cls:
        return runtime(module, dotted)
    if method == "__new__":
        return runtime(module, cls)
    return getattr(INSTANCES[cls](), method)


@pytest.mark.parametrize("module, dotted, function", entries())
def test_stub_parameters_are_the_modules(module, dotted, function):
    stubbed = stub_parameters(function)
    signature = inspect.signature(bound_callable(module, dotted))
    runtime_parameters = [(p.name, p.kind, p.default) for p in signature.parameters.values()]
    if len(stubbed) == len(runtime_parameters):
        stubbed = [(name, kind, given[2] if default is ... else default)
                   for (name, kind, default), given in zip(stubbed, runtime_parameters)]
    assert stubbed == runtime_parameters


def test_versions_are_the_projects():
    project = (SOURCE / "pyproject.toml").read_text()
    assert f'\nversion = "{runify.__version__}"\n' in project
    assert {m.__version__ for m in STUBS} == {runify.__version__}
