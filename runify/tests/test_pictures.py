"""The program's pictures as users see them: the README's example as
committed, and pictures of codes with two equal neighbouring characters as
librsvg and CairoSVG render them. Such a code puts zero-length segments at an
end of a sigil's path, where renderers disagree on a marker's direction; a
turned start ring or end bar shows as a patch of hundreds of pixels that the
two renderings differ in by far more than antialiasing does."""
import pytest

import rendering
from build_tree import SOURCE_DIR, run_program

# Antialiasing and gradient steps differ by at most 16 per channel here; a
# turned marker moves about 200 pixels by more than 64.
FAR = 64
AT_MOST_FAR = 20


def test_the_readme_picture_is_what_the_program_draws(tmp_path):
    run = run_program(["47.0000625", "8.0000625", "160"], tmp_path)
    assert run.returncode == 0, run.stderr
    drawn = (tmp_path / "8FVC2222+22-160.0.svg").read_bytes()
    assert drawn == (SOURCE_DIR / "docs" / "example.svg").read_bytes()


@pytest.mark.parametrize("arguments", [
    ["52.52", "13.405", "631152000", "Hanna", "Berg"],  # square sigil H66
    ["-89.99", "179", "1234567890"],                    # 2V2X2262+22
    ["0", "-179.99", "0"],                              # 62G22226+22
])
def test_librsvg_and_cairosvg_draw_the_same_picture(tmp_path, arguments):
    rendering.rsvg_convert()
    run = run_program(arguments, tmp_path)
    assert run.returncode == 0, run.stderr
    [picture] = tmp_path.glob("*.svg")
    by_librsvg, by_cairosvg = tmp_path / "librsvg.png", tmp_path / "cairosvg.png"
    rendering.render(picture, by_librsvg)
    rendering.render_cairosvg(picture, by_cairosvg)
    assert rendering.pixels_apart(by_librsvg, by_cairosvg, FAR) <= AT_MOST_FAR
