"""Where the main process's time goes during a step: `perf record` on the process (every thread,
with DWARF call chains) while the step runs, and the samples sorted by whose code was running.

A sample is the program's own when, walking its call chain from the innermost frame outwards, a
frame of the program's executable comes before any frame of the engine or the toolkit (libwebkit2gtk,
libjavascriptcoregtk, libgtk, libgdk): a copy in libc made by the program's own code is the
program's, one made by the engine is the engine's. Every chain ends in the program's `main` and
its main loop, so the outermost frames say nothing; a chain with neither kind of frame (cut short
by the unwinder, or a thread of the system's) counts as "other".
"""

import os
import shutil
import signal
import subprocess
import tempfile

import harness

ENGINE = ("libwebkit2gtk", "libjavascriptcoregtk", "libgtk-3", "libgdk-3")


class Recording:
    """perf record attached to one process until stop(); then share() classifies the samples."""

    def __init__(self, pid, executable):
        self.executable = os.path.basename(executable)
        self.dir = tempfile.mkdtemp(prefix="vantrel-profile-")
        self.data = os.path.join(self.dir, "perf.data")
        self.proc = subprocess.Popen(
            ["perf", "record", "-q", "-F", "1999", "--call-graph", "dwarf,16384", "-p", str(pid),
             "-o", self.data], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        harness.end_process(self.proc, 30, signal.SIGINT)  # perf writes its data on SIGINT

    def share(self):
        """{"own": n, "engine": n, "other": n} samples of the process, all threads."""
        counts = {"own": 0, "engine": 0, "other": 0}
        if not os.path.exists(self.data):
            return counts
        script = subprocess.run(["perf", "script", "-i", self.data, "-F", "ip,dso"], capture_output=True,
                                text=True, errors="replace").stdout
        for chain in script.split("\n\n"):
            frames = [line for line in chain.splitlines() if line.strip()]
            if not frames:
                continue
            kind = "other"
            for frame in frames:
                if self.executable in frame:
                    kind = "own"
                    break
                if any(name in frame for name in ENGINE):
                    kind = "engine"
                    break
            counts[kind] += 1
        shutil.rmtree(self.dir, ignore_errors=True)
        return counts
