"""What the runify tests share: the usage text and the progress lines."""
import types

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
