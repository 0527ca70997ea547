"""End to end: the real dittix binary under the test run's X server, keyed on the keyboard keys
with XTest while another window has the focus, straight key and paddles. The decoded text is
read from the program's decoded-text log, the sidetone is recorded from the audio server's
monitor, and Esc must save the main window's keys.

A keying that the program's log of its late ticks, the key events' send times or the recording
show to have been disturbed by a busy machine (tests/e2e/disturbance.py) is keyed again, up to
three times; an undisturbed keying must decode exactly, its tones within their bounds (the same
tone wrong in two keyings fails, a tone wrong once is keyed again). When a check could not be
made in any keying, the test says so and exits 77 (skipped)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import disturbance  # noqa: E402
import sink_monitor  # noqa: E402
import xkeys  # noqa: E402

SKIP = 77
TONE_HZ = 812.7
HZ_TOLERANCE = 3.0
# The default times, 10 / 15 / 40 ticks for both keys.
TIMING = disturbance.Timing(dot=10, decode=15, blank=40)


def main():
    xkeys.raise_priority()
    failures = []
    not_checked = []
    program = xkeys.Program(sys.argv[1], "; e2e\n[Settings]\nTono=812.7\nSize=40\nCPM=40\n",
                            decoded_log=True, tick_log=True)
    recorder = None
    try:
        x = program.display
        x.focus(x.other_window())
        if os.environ.get("DITTIX_REQUIRE_AUDIO") is not None:
            recorder = sink_monitor.SinkRecorder()
            if not recorder.wait_running():
                print("the audio server's null sink did not run steadily")
        else:
            not_checked.append("the sidetone: no audio server was promised "
                               "(DITTIX_REQUIRE_AUDIO)")

        def tones(sidetone):
            return disturbance.sidetone_check(lambda: recorder, TONE_HZ, HZ_TOLERANCE, sidetone)

        def keyed(outcome):
            failures.extend(outcome.failures)
            not_checked.extend(outcome.not_checked)

        # Dots of 50 ms and dashes of 150 ms lie on either side of the 100 ms threshold,
        # character gaps of 250 ms between the decode (150 ms) and the word space (400 ms), word
        # gaps of 700 ms beyond it. A word at a time, each keyed again on its own when its
        # keying was disturbed.
        cases = [("right_ctrl", xkeys.XK_Control_R, "paris cq"),
                 ("left_arrow", xkeys.XK_Left, "de i1abc"),
                 ("right_arrow", xkeys.XK_Right, "73"),
                 ("left_ctrl", xkeys.XK_Control_L, "test")]
        for name, keysym, text in cases:
            for word in text.split():
                keyed(disturbance.key_until_undisturbed(
                    f"{name} {word!r}", program,
                    lambda: x.key_text(word, keysym, 0.05, char_gap=0.25, word_gap=0.7),
                    lambda events, late: disturbance.straight_key(events, late, TIMING),
                    word + " ",
                    tones(disturbance.STRAIGHT_KEY_SIDETONE)))

        # Paddles ('p'): the keyer times the elements itself at the stored 10-tick dot. The dot
        # paddle (right keys) tapped, then the dash paddle (left keys) tapped during the dot's
        # gap is remembered and sent after it: "a".
        x.focus(program.main_window)
        x.tap(xkeys.XK_p)
        x.focus(x.other_window())
        keyed(disturbance.key_until_undisturbed(
            "paddles", program,
            lambda: x.key_paddles("a", 0.1, 0.15, 0.4, remembered=True),
            lambda taps, late: disturbance.paddles(taps, late, TIMING),
            "a ",
            tones(disturbance.paddle_sidetone(TIMING))))

        if recorder is not None:
            recorder.stop()
            recorder = None
        if not program.end_with_escape():
            failures.append("Esc did not end the program with status 0")
        want = "; e2e\n[Settings]\nTono=812\nSize=40\nCPM=40\nPalette=1\n"
        saved = program.saved_settings()
        if saved != want:
            failures.append(f"settings after Esc: {saved!r}, expected {want!r}")
    finally:
        if recorder is not None:
            recorder.stop()
        program.close()
    for note in not_checked:
        print("NOT CHECKED:", note)
    for f in failures:
        print("FAILED:", f)
    if failures:
        return 1
    return SKIP if not_checked else 0


if __name__ == "__main__":
    sys.exit(main())
