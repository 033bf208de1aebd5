# The encoder is the extension module openlocationcode.openlocationcode.
