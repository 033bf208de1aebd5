"""Open Location Code (plus code) encoder."""

__version__: str

def encode(latitude: float, longitude: float, codeLength: int = 10) -> str: ...
