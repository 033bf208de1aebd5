"""`python3 -m runify LAT LON [EPOCH [FIRST LAST]]`: the program, run by the interpreter."""

import runify

runify.main()
