import drawSvg as svg


def test_a_picture_is_written_as_svg():
    d = svg.Drawing(600, 600, origin="center")
    d.append(svg.Circle(0, 0, 260, fill="black"))
    text = d.asSvg()
    assert text.startswith("<?xml")
    assert '<circle cx="0" cy="0" r="260" fill="black"/>' in text
