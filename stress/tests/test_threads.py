"""Pictures drawn by many threads of a host at once. saveSvg lets other threads
run while it writes, so saves of one name race each other: each must land
whole, and no temporary file may stay."""
import contextlib
import io
import os
import threading

import runify

from stress_testing import check_picture

THREADS, PICTURES = 8, 100


def test_threads_drawing_at_once_save_whole_pictures(tmp_path):
    failures = []

    def draw(thread):
        try:
            for n in range(PICTURES):
                runify.drawSigil(47.0, 8.0, float(n), "2222+22", "8FVC", str(tmp_path / "same.svg"))
                runify.drawSigil(47.0, 8.0, 0.0, "2X+C", "8FVC", str(tmp_path / f"{thread}.svg"))
        except Exception as error:  # reported below, with the thread's number
            failures.append((thread, error))

    with contextlib.redirect_stdout(io.StringIO()):
        threads = [threading.Thread(target=draw, args=(n,)) for n in range(THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert failures == []
    assert sorted(os.listdir(tmp_path)) == sorted([f"{n}.svg" for n in range(THREADS)]
                                                  + ["same.svg"])
    for name in os.listdir(tmp_path):
        check_picture(tmp_path / name)
