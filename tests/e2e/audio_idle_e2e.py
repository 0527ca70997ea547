"""End to end: the real program's audio streams on the test run's audio server (PulseAudio or
PipeWire, each with a null sink recorded from its monitor), keyed with XTest on Right Ctrl.

  1. A press half a second after the main window appears sounds in full (a press that is not is
     tried once more in a program started afresh).
  2. With "Chiusura audio=2" the sidetone's stream closes two seconds after the last keying: the
     server then has no stream of the program (pactl list sink-inputs), even with the training
     window shown, whose output opens only for an exercise.
  3. The next press opens the stream again and is heard whole, late by the opening time (a
     reopening that is not is closed and reopened once more: see the loop's comment).
  4. START opens the training output (the lead-in is heard) and Esc stops the exercise; once it
     has ended and the sidetone is idle again, the server has no stream of the program.

Run as: python3 audio_idle_e2e.py BIN (exits 77 when no audio server answers)."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import disturbance  # noqa: E402
import sink_monitor  # noqa: E402
import xkeys  # noqa: E402

SKIP = 77
TONE_HZ = 700
SETTINGS = f"[Settings]\nTono={TONE_HZ}\nChiusura audio=2\nlivello1=eish\nVEL ES=150\n"
PRESS_S = 0.3
# The tone heard against the press: the tick samples the key every 10 ms (later when the
# program's log of late ticks shows a late one around an edge), the shaped edges rise and fall
# over 5 ms (heard from the recorder's threshold on), and each piece of a tone that a late buffer
# split is counted to within a period of the tone.


def streams():
    """The program's playback streams on the server (nothing else plays into it)."""
    out = subprocess.run(["pactl", "list", "short", "sink-inputs"], capture_output=True,
                         text=True).stdout
    return len([line for line in out.splitlines() if line.strip()])


def stream_names():
    out = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True).stdout
    return [line.split("=", 1)[1].strip() for line in out.splitlines()
            if line.strip().startswith("media.name")]


def whole_press(program, tones, start, end):
    """The press heard whole: as long as the press (see the tolerance above), in one tone or in
    several when a dropout longer than the recording's quiet limit split it (a dropout delays
    the rest of the tone, it does not shorten it)."""
    if not tones:
        return False
    sounding_ms = sum(sounding for _, sounding, _ in tones)
    pieces = sum(count for _, _, count in tones)
    late = program.late_ticks()
    edges_ms = max(disturbance.edge_delay_ms(late, (start, start)),
                   disturbance.edge_delay_ms(late, (end, end)))
    return abs(sounding_ms - PRESS_S * 1000) <= edges_ms + pieces * 1000.0 / TONE_HZ


def main():
    if subprocess.run(["pactl", "info"], capture_output=True).returncode != 0:
        print("no audio server answers")
        return SKIP
    failures = []
    recorder = sink_monitor.SinkRecorder()
    program = None
    try:
        if not recorder.wait_running():
            failures.append("the audio server's null sink did not run steadily")
        # A stream that runs dry on a busy machine can swallow any tone's start; a program that
        # is not ready for the first press loses it every time. So a first press that is not heard
        # whole is tried once more in a program started afresh, and only two in a row fail.
        for attempt in range(1, 3):
            # Returns half a second after the window appeared.
            program = xkeys.Program(sys.argv[1], SETTINGS, tick_log=True)
            x = program.display
            x.focus(x.other_window())
            start, end = x.hold(xkeys.XK_Control_R, PRESS_S)
            tones = recorder.sounding_after(start, end, TONE_HZ)
            print(f"press 0.5 s after the window appeared, program {attempt}: tones (start ms, "
                  f"sounding ms, pieces) {tones}")
            if whole_press(program, tones, start, end):
                break
            if attempt == 2:
                failures.append(f"first press, in two programs in a row: expected the press heard "
                                f"whole, {PRESS_S * 1000:.0f} ms, heard {tones}")
                break
            program.end_with_escape()
            program.close()
            program = None

        program.display.focus(program.main_window)
        program.display.tap(xkeys.XK_e)
        training = x.find_window("ESERCIZIO RICEZIONE", timeout=10, shown=True)
        if training is None:
            failures.append("the training window did not appear")
        x.focus(x.other_window())
        # A freshly opened stream can run dry once on a busy machine and split or shorten the
        # tone anywhere; a stream that opens too late loses the tone's start in every reopening.
        # So the idle close and reopening are run again when the first one is not heard whole,
        # and only two in a row that are not are a failure.
        for attempt in range(1, 3):
            if not xkeys.wait_for(lambda: streams() == 0, 6.0):
                failures.append(f"idle: {streams()} streams still open 6 s after the last keying")
                break
            print("idle: no stream open")
            start, end = x.hold(xkeys.XK_Control_R, PRESS_S)
            # The stream may still be opening (slower under the sanitizers); it closes again
            # two seconds after it has played the key-up.
            if not xkeys.wait_for(lambda: streams() == 1, 1.5):
                failures.append(f"keyed after idle: expected the sidetone's stream, "
                                f"found {streams()}")
                break
            tones = recorder.sounding_after(start, end, TONE_HZ)
            print(f"first press after idle close {attempt}: tones (start ms, sounding ms, "
                  f"pieces) {tones}")
            if whole_press(program, tones, start, end):
                break
            if attempt == 2:
                failures.append(f"first press after idle, twice in a row: expected the press heard "
                                f"whole, {PRESS_S * 1000:.0f} ms, heard {tones}")

        if training is not None:
            start = time.monotonic()
            x.click(training, *x.training_start(training))
            time.sleep(2.0)  # V V V at 150 CPM takes 1.2 s
            x.focus(training)
            x.tap(xkeys.XK_Escape)
            tones = recorder.sounding_after(start, time.monotonic(), TONE_HZ)
            print(f"training: {len(tones)} tones in the first 2 s")
            if len(tones) < 12:
                failures.append(f"training: expected the lead-in's V V V, heard {tones}")
            x.focus(x.other_window())
            if not xkeys.wait_for(lambda: streams() == 0, 6.0):
                failures.append(f"after the exercise: streams still open: {stream_names()}")

        if not program.end_with_escape():
            failures.append("Esc did not end the program with status 0")
    finally:
        recorder.stop()
        if program is not None:
            program.close()
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
