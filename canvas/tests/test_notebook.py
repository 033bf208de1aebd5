"""A notebook that shows a Drawing, converted to HTML as a user converts it."""
import json
import os
import shutil
import subprocess

import pytest

from build_tree import ENVIRONMENT, MODULES

CELL = """\
import drawSvg as svg
d = svg.Drawing(100, 100, origin="center")
d.append(svg.Circle(0, 0, 40, fill="red", stroke="black", stroke_width=3))
d.append(svg.Path(stroke="blue", fill="none").M(-40, 0).l(80, 0))
d
"""


def test_a_drawing_in_a_notebook_converts_to_html_holding_its_elements(tmp_path):
    if shutil.which("jupyter-nbconvert") is None:
        pytest.skip("jupyter-nbconvert (Debian jupyter-nbconvert, python3-ipykernel) is missing")
    notebook = {
        "cells": [{"cell_type": "code", "execution_count": None, "metadata": {}, "outputs": [],
                   "source": CELL}],
        "metadata": {"kernelspec": {"name": "python3", "display_name": "Python 3",
                                    "language": "python"}},
        "nbformat": 4, "nbformat_minor": 5,
    }
    (tmp_path / "picture.ipynb").write_text(json.dumps(notebook), encoding="utf-8")
    path = os.pathsep.join(filter(None, [str(MODULES), ENVIRONMENT.get("PYTHONPATH")]))
    result = subprocess.run(
        ["jupyter-nbconvert", "--execute", "--to", "html", "picture.ipynb"], cwd=tmp_path,
        env={**ENVIRONMENT, "PYTHONPATH": path, "JUPYTER_PLATFORM_DIRS": "1",
             "HOME": str(tmp_path)},
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, encoding="utf-8", timeout=300)
    assert result.returncode == 0, result.stderr
    page = (tmp_path / "picture.html").read_text(encoding="utf-8")
    for element in ['<circle cx="0" cy="0" r="40" fill="red" stroke="black" stroke-width="3"/>',
                    '<path d="M-40 0 l80 0" stroke="blue" fill="none"/>']:
        assert element in page
