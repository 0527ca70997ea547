"""End to end: one session of the real dittix binary, run as an operator runs it, in a private
/dev (tests/platform/private_dev.py) whose serial devices are three pseudo-terminals: ttyUSB0
(COM1), ttyUSB2 (COM3) and ttyACM0 (COM17). The audio server's sink is recorded for the whole
session and the program's decoded text is read from its decoded-text log.

  1. Straight key on Right Ctrl: the text is decoded, the sidetone sounds at the stored Tono.
  2. '0' raises the sidetone 10 Hz, 'p' switches to the paddles (the caption says so); a text
     keyed on the paddles is decoded, and the keyer times its tones at the new pitch.
  3. 's': the setup window scans. The stored key port COM5 is not there, so the first adapter
     found, COM1, becomes the key port; Esc writes the window's twelve keys. 's' again: the
     third row's radio button picks COM17 and "Verticale Lento" is ticked; Esc writes them.
  4. 'e': the training window ("MOSTRA CAR" ticked) is silent until START; START sends the
     lead-in (V V V and a one-second tone) and the exercise at 150 CPM at the sidetone's pitch;
     Esc stops it (silence follows) and a second Esc closes the window, writing its five keys.
  5. Esc in the main window ends the program with status 0, writing Size, Palette and Tono;
     the settings file holds exactly the three windows' keys, with the hand-written lines kept.

On a busy machine the program's decode tick runs late, the test's own key events come late and
the audio drops out. A keying that the program's log of its late ticks, the events' send times
or the recording show to have been disturbed so (tests/e2e/disturbance.py) is keyed again, up to
three times; an undisturbed keying must decode exactly, with its tones within their bounds (a
dropout of the program's audio can swallow part of a tone unseen, so a tone wrong in one keying
is keyed again, and the same tone wrong in two keyings fails). A stretch of the recording in
which the audio server's null sink stalled (it sometimes stops for seconds after a program
opens its streams, and then drops that time) cannot show what was played either. Checks that could not be made are reported as not made, and the test exits 77
(skipped) when everything else passed.
Run as: private_dev.py ttyUSB0 ttyUSB2 ttyACM0 -- python3 full_e2e.py BIN"""
import difflib
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import disturbance  # noqa: E402
import sink_monitor  # noqa: E402
import xkeys  # noqa: E402

SKIP = 77

SETTINGS = """; Dittix, end-to-end session
[Settings]
Tono=700.6
Serial Port=5
; levels written by hand
livello1=eish5
livello2=tmo0
LIV ES=2
VEL ES=150

[Appunti]
nota=scritta a mano
"""

# After the first Esc in the setup window: the scan's fallback port COM1 replaces COM5 in its
# line; the keys the file lacked follow its last key, with the stored timings (the defaults,
# 10 / 15 / 40 ticks for both keys), the paddle mode switched on with 'p' and the defaults.
AFTER_FIRST_SETUP = """; Dittix, end-to-end session
[Settings]
Tono=700.6
Serial Port=1
; levels written by hand
livello1=eish5
livello2=tmo0
LIV ES=2
VEL ES=150
Dot time=10
Dot time P=10
Decode time=15
Blank time=40
Decode time P=15
Blank time P=40
Palette=1
Lento=0
CPM=40
CPM palette=40
memoriaPunto=1

[Appunti]
nota=scritta a mano
"""

# At the end: COM17 picked in the third row; the slow straight key decodes after three dots
# and spaces words after six (of the stored 10-tick dot); the training window's keys (level 2
# and 150 CPM as stored, one minute, no pause, characters shown); the main window's Size
# (the default), Palette and Tono (raised by 10 Hz, saved as a whole number).
AT_END = """; Dittix, end-to-end session
[Settings]
Tono=710
Serial Port=17
; levels written by hand
livello1=eish5
livello2=tmo0
LIV ES=2
VEL ES=150
Dot time=10
Dot time P=10
Decode time=30
Blank time=60
Decode time P=15
Blank time P=40
Palette=1
Lento=1
CPM=40
CPM palette=40
memoriaPunto=1
TEMPO ES=1
INTER ES=0
MOSTRA ES=1
Size=38

[Appunti]
nota=scritta a mano
"""

# Keyed a word at a time, each word keyed again on its own when its keying was disturbed.
STRAIGHT_TEXT = "cq paris"
PADDLE_TEXT = "de ik"
# The stored timings of both keys: a 10-tick dot, decode after 15 ticks, word space after 40.
TIMING = disturbance.Timing(dot=10, decode=15, blank=40)
DOT_S, DECODE_S, BLANK_S = 0.100, 0.150, 0.400
# Straight key: dots of 50 ms and dashes of 150 ms lie on either side of the 100 ms threshold,
# character gaps of 250 ms between the decode and the word space, word gaps beyond it.
STRAIGHT_DOT_S = 0.05
STORED_TONE_HZ = 700.6
RAISED_TONE_HZ = 710.6
HZ_TOLERANCE = 3.0
TRAINING_DOT_MS = 6000 / 150
# Shorter than the silence between two of the training's tones (one dot).
TRAINING_JOIN_MS = 0.6 * TRAINING_DOT_MS
# The training tones by how long they sound: a dot, a dash of three dots, the lead-in's second.
TRAINING_LENGTHS = (("dot", 0.5 * TRAINING_DOT_MS, 1.75 * TRAINING_DOT_MS),
                    ("dash", 2.25 * TRAINING_DOT_MS, 4 * TRAINING_DOT_MS),
                    ("second", 900, 1100))
TRAINING_PLAY_S = 4.5
# More of the sink's time than this missing from a stretch of the recording is a stall.
STALL_S = 0.15

# Window coordinates of the controls clicked.
SETUP_THIRD_ROW_RADIO = (40, 304 + 12)
SETUP_LENTO_BOX = (23, 96 + 8)


class Abort(Exception):
    """A step that the rest of the session cannot go on without failed."""


class Session:
    def __init__(self, binary):
        self.failures = []
        self.not_checked = []
        self.marks = []
        self.keyed_text = ""  # what the keyings decoded, disturbed ones too
        self.recorder = None
        if audio_server_answers():
            self.recorder = sink_monitor.SinkRecorder()
        elif os.environ.get("DITTIX_REQUIRE_AUDIO") is not None:
            self.failures.append("no audio server answers, but the test run promised one")
        else:
            self.not_checked.append("every tone: no audio server")
        self.started = time.monotonic()
        try:
            self.program = xkeys.Program(binary, SETTINGS, decoded_log=True, tick_log=True)
        except BaseException:
            if self.recorder is not None:
                self.recorder.stop()
            raise
        self.x = self.program.display

    def mark(self, what):
        now = time.monotonic()
        self.marks.append((now - self.started, what))
        return now

    def keyed(self, outcome):
        self.failures += outcome.failures
        self.not_checked += outcome.not_checked
        self.keyed_text = self.program.decoded()

    def fail(self, what, expected, got):
        self.failures.append(f"{what}: expected {expected}, got {got}")

    def recorded(self, what, start, end):
        """The recording from `start` to `end`, or None when it cannot show what was played
        then (no recorder, or the sink stalled: the check is then reported as not made)."""
        if self.recorder is None:
            return None
        # What was played until `end` arrives a few milliseconds later.
        time.sleep(max(0.0, end + 0.1 - time.monotonic()))
        dropped = self.recorder.dropped(start, end)
        if dropped > STALL_S:
            self.not_checked.append(
                f"{what}: the audio server's null sink stalled ({dropped:.2f} s of the "
                f"{end - start:.2f} s from {start - self.started:.1f} s on never arrived)")
            return None
        return self.recorder.samples(start, end)

    def type_in_main_window(self, keysym):
        self.x.focus(self.program.main_window)
        self.x.tap(keysym)

    def check_file(self, what, want, got):
        if got != want:
            diff = difflib.unified_diff(want.splitlines(), got.splitlines(), "expected", "got",
                                        n=1, lineterm="")
            self.failures.append(f"{what}: the file differs from the expected one:\n"
                                 + "\n".join("    " + line for line in diff))

    def wait_for_file_change(self, before, what):
        if not xkeys.wait_for(lambda: self.program.saved_settings() != before, 5.0):
            self.failures.append(f"{what}: the settings file was not written")
        return self.program.saved_settings()


def audio_server_answers():
    try:
        return subprocess.run(["pactl", "info"], capture_output=True).returncode == 0
    except FileNotFoundError:
        return False


def keyed_tones(s, frequency, sidetone):
    """The check of a keying's `sidetone` at `frequency`, for
    disturbance.key_until_undisturbed; none without a recording."""
    return disturbance.sidetone_check(lambda: s.recorder, frequency, HZ_TOLERANCE, sidetone)


def check_silent(s, what, samples):
    if samples is None:
        return
    tones = sink_monitor.bursts(samples)
    if tones:
        s.fail(what, "silence", f"tones at (start ms, length ms) {tones[:5]}")


def key_straight(s):
    x = s.x
    x.focus(s.program.main_window)
    s.mark("straight key")
    for word in STRAIGHT_TEXT.split():
        s.keyed(disturbance.key_until_undisturbed(
            f"straight key {word!r}", s.program,
            lambda: x.key_text(word, xkeys.XK_Control_R, STRAIGHT_DOT_S, char_gap=0.25,
                               word_gap=0.7),
            lambda events, late: disturbance.straight_key(events, late, TIMING),
            word + " ",
            keyed_tones(s, STORED_TONE_HZ, disturbance.STRAIGHT_KEY_SIDETONE)))
    s.mark("straight key keyed")


def key_paddles(s):
    x = s.x
    s.type_in_main_window(xkeys.XK_0)  # the sidetone 10 Hz higher
    s.type_in_main_window(xkeys.XK_p)
    caption = "Dittix - by Zorvan - palette"
    if not xkeys.wait_for(lambda: x.window_name(s.program.main_window) == caption, 3.0):
        s.fail("'p': main window caption", repr(caption),
               repr(x.window_name(s.program.main_window)))
    s.mark("paddles")
    # The keyer's tones: one dot for a dot, three for a dash, whatever the taps' lengths.
    for word in PADDLE_TEXT.split():
        s.keyed(disturbance.key_until_undisturbed(
            f"paddles {word!r}", s.program,
            lambda: x.key_paddles(word, DOT_S, DECODE_S, BLANK_S),
            lambda taps, late: disturbance.paddles(taps, late, TIMING),
            word + " ",
            keyed_tones(s, RAISED_TONE_HZ, disturbance.paddle_sidetone(TIMING))))
    s.mark("paddles keyed")


def open_window(s, command, title):
    s.type_in_main_window(command)
    window = s.x.find_window(title, timeout=10, shown=True)
    if window is None:
        raise Abort(f"{title!r} window: expected it on the screen after the command, got none")
    time.sleep(0.5)  # its show handling (the setup window's scan) has run
    return window


def escape_in(s, window):
    s.x.focus(window)
    s.x.tap(xkeys.XK_Escape)


def use_setup(s):
    x = s.x
    before = s.program.saved_settings()
    s.mark("setup window")
    setup = open_window(s, xkeys.XK_s, "Settings")
    escape_in(s, setup)
    saved = s.wait_for_file_change(before, "setup window, first Esc")
    s.check_file("settings after the setup window's first Esc (the scan's fallback to COM1)",
                 AFTER_FIRST_SETUP, saved)
    if not xkeys.wait_for(lambda: not x.is_viewable(setup), 3.0):
        s.failures.append("setup window: Esc did not close it")

    s.mark("setup window again")
    setup = open_window(s, xkeys.XK_s, "Settings")
    x.click(setup, *SETUP_THIRD_ROW_RADIO)
    x.click(setup, *SETUP_LENTO_BOX)
    time.sleep(0.3)
    before = s.program.saved_settings()
    escape_in(s, setup)
    s.wait_for_file_change(before, "setup window, second Esc")


def use_training(s):
    x = s.x
    s.mark("training window")
    training = open_window(s, xkeys.XK_e, "ESERCIZIO RICEZIONE")
    shown = time.monotonic()
    x.click(training, *x.training_mostra_box(training))
    time.sleep(1.0)
    start = s.mark("START")
    x.click(training, *x.training_start(training))
    time.sleep(TRAINING_PLAY_S)
    stop = s.mark("Esc: stop")
    escape_in(s, training)
    time.sleep(1.5)
    before = s.program.saved_settings()
    closing = s.mark("Esc: close")
    escape_in(s, training)
    s.wait_for_file_change(before, "training window, Esc")
    if not xkeys.wait_for(lambda: not x.is_viewable(training), 3.0):
        s.failures.append("training window: the second Esc did not close it")

    check_silent(s, "training window before START",
                 s.recorded("silence before START", shown, start))
    check_silent(s, "training window after Esc stopped the exercise",
                 s.recorded("silence after the stop", stop + 0.4, closing))
    samples = s.recorded("training tones", start, stop + 0.1)
    if samples is None:
        return
    heard_hz, _ = sink_monitor.tone_frequency(samples)
    heard = sink_monitor.tones(samples, RAISED_TONE_HZ, TRAINING_JOIN_MS)
    print(f"training: {len(heard)} tones, {heard_hz:.1f} Hz")
    if abs(heard_hz - RAISED_TONE_HZ) > HZ_TOLERANCE:
        s.fail("training tones' pitch (the sidetone's)", f"{RAISED_TONE_HZ} Hz",
               f"{heard_hz:.1f} Hz")
    # The lead-in: V V V (every fourth tone a dash of three dots) and one second of steady tone,
    # then the exercise's characters.
    lead_in = ["dot", "dot", "dot", "dash"] * 3 + ["second"]
    read = sink_monitor.reads_as(heard, TRAINING_LENGTHS, lead_in, disturbance.DROPOUT_SPAN_MS)
    if read is None:
        s.fail("training lead-in", lead_in,
               f"{sink_monitor.kinds(heard, TRAINING_LENGTHS)[:13]}, heard {heard[:16]}")
    elif len(heard) < read + 3:
        s.fail("training: tones after the lead-in", "at least 3", len(heard) - read)


def main():
    xkeys.raise_priority()
    s = Session(sys.argv[1])
    try:
        if s.recorder is not None and not s.recorder.wait_running():
            print("the audio server's null sink did not run steadily")
        # A new audio stream starts playing about 1.8 s after it is opened: the program's
        # sidetone is silent until then.
        time.sleep(max(0.0, s.started + 3.0 - time.monotonic()))

        key_straight(s)
        key_paddles(s)
        use_setup(s)
        use_training(s)

        if s.program.decoded() != s.keyed_text:
            s.fail("decoded text at the end (nothing more was keyed)", repr(s.keyed_text),
                   repr(s.program.decoded()))
        s.mark("Esc in the main window")
        if not s.program.end_with_escape():
            code = s.program.process.poll()
            s.fail("Esc in the main window", "the program to end with status 0",
                   "it still running" if code is None else f"status {code}")
        s.check_file("settings file at the end", AT_END, s.program.saved_settings())
    except Abort as e:
        s.failures.append(str(e))
    finally:
        if s.recorder is not None:
            s.recorder.stop()
        s.program.close()

    print("timeline: " + ", ".join(f"{what} {at:.1f} s" for at, what in s.marks))
    for note in s.not_checked:
        print("NOT CHECKED:", note)
    for failure in s.failures:
        print("FAILED:", failure)
    if s.failures:
        return 1
    return SKIP if s.not_checked else 0


if __name__ == "__main__":
    sys.exit(main())
