"""End to end: the real program's sidetone when the PulseAudio server it plays on goes away and
comes back, as when a desktop's sound server crashes and is started again. The test runs its own
server (a null sink recorded from its monitor), so that killing it leaves the suite's alone.

  1. A press is heard.
  2. The server is killed and started again at the same address.
  3. The next press opens the stream again and is heard, and so is one after the program's check
     for a lost stream has run.

A press on a busy machine can lose sound to a dropout, so each step's press is tried up to three
times and only a step none of whose presses was heard fails.

Run as: python3 audio_restart_e2e.py BIN (exits 77 when PulseAudio is not installed)."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sink_monitor  # noqa: E402
import xkeys  # noqa: E402

SKIP = 77
TONE_HZ = 700
SETTINGS = f"[Settings]\nTono={TONE_HZ}\n"
PRESS_S = 0.3
# A press counts as heard when this much of it sounded: a dropout may take part of it.
HEARD_MS = 100
PRESSES = 3
# The program looks for a lost stream once a second.
LOST_CHECK_S = 1.0


class PrivatePulseAudio:
    """PulseAudio with a null sink in a runtime folder of its own, which the program and the
    recorder reach through PULSE_SERVER in this process's environment."""

    def __init__(self):
        self._folder = tempfile.TemporaryDirectory()
        os.chmod(self._folder.name, 0o700)
        os.environ["XDG_RUNTIME_DIR"] = self._folder.name
        os.environ["PULSE_SERVER"] = f"unix:{self._folder.name}/pulse/native"
        self.process = None

    def start(self):
        self.process = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
             "--load=module-null-sink sink_name=dittix_restart rate=44100",
             "--load=module-native-protocol-unix"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return xkeys.wait_for(lambda: subprocess.run(["pactl", "info"],
                                                     capture_output=True).returncode == 0, 10.0)

    def kill(self):
        """Ends the server at once, as a crash does."""
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
        self.process = None

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.kill()
        self._folder.cleanup()


def press_heard(x, what, attempts=PRESSES):
    """Presses the key for PRESS_S up to `attempts` times, each recorded afresh, until one is
    heard; whether one was."""
    for n in range(1, attempts + 1):
        recorder = sink_monitor.SinkRecorder()
        try:
            if not recorder.wait_running():
                print(f"{what}, press {n}: the recorder did not run steadily")
                continue
            start, end = x.hold(xkeys.XK_Control_R, PRESS_S)
            tones = recorder.sounding_after(start, end, TONE_HZ)
        finally:
            recorder.stop()
        sounded_ms = sum(sounding for _, sounding, _ in tones)
        print(f"{what}, press {n}: tones (start ms, sounding ms, pieces) {tones}")
        if sounded_ms >= HEARD_MS:
            return True
        time.sleep(0.5)
    return False


def main():
    if shutil.which("pulseaudio") is None:
        print("NOT CHECKED: PulseAudio is not installed")
        return SKIP
    failures = []
    server = PrivatePulseAudio()
    program = None
    try:
        if not server.start():
            raise SystemExit("the private PulseAudio server did not start")
        program = xkeys.Program(sys.argv[1], SETTINGS)
        x = program.display
        x.focus(x.other_window())
        if not press_heard(x, "before the restart"):
            failures.append("before the restart: no press was heard")
        server.kill()
        time.sleep(0.5)
        if not server.start():
            raise SystemExit("the private PulseAudio server did not start again")
        # The first press right after the restart, before the lost-stream check may have run.
        if not press_heard(x, "right after the restart"):
            failures.append("right after the server restarted: no press was heard")
        time.sleep(LOST_CHECK_S * 1.5)
        if not press_heard(x, "a second later"):
            failures.append("a second after the server restarted: no press was heard")
        if not program.end_with_escape():
            failures.append("Esc did not end the program with status 0")
    finally:
        if program is not None:
            program.close()
        server.close()
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
