"""Open Location Code (plus code) encoder."""

__version__: str

def encode(latitude: float, longitude: float, codeLength: int = 10) -> str:
    """The Open Location Code of the point, latitude and longitude in degrees,
    with codeLength digits: 2, 4, 6, 8, 10, or 11 and more (cut to 15); 10
    gives eight characters, "+" and two more. The latitude is clipped to -90
    to 90, the longitude brought within -180 to 180. Raises ValueError for
    any other length or a coordinate that is not finite."""
