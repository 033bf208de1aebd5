from . import openlocationcode as openlocationcode
