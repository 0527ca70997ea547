"""Where a running dittix's resident memory sits: every 30 s, its total, the main heap, the
anonymous mappings (malloc's other arenas and blocks mapped on their own) and the eight largest
mappings, read from /proc/PID/smaps. Run beside the soak (`bash scripts/soak.sh N`):

    python3 bench/smaps_watch.py MINUTES

It follows the program the soak started (a dittix copied into a temporary folder)."""
import re
import subprocess
import sys
import time

MAPPING = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$")


def soak_program():
    found = subprocess.run(["pgrep", "-f", "^/tmp/tmp[^ ]*/dittix$"], capture_output=True,
                           text=True).stdout.split()
    return found[0] if found else None


def mappings(pid):
    """(start address, size KiB, name, resident KiB) of each mapping."""
    found = []
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            m = MAPPING.match(line)
            if m:
                size = (int(m.group(2), 16) - int(m.group(1), 16)) // 1024
                found.append([m.group(1), size, m.group(3) or "[anon]", 0])
            elif line.startswith("Rss:") and found:
                found[-1][3] = int(line.split()[1])
    return found


def main():
    until = time.monotonic() + float(sys.argv[1]) * 60
    while time.monotonic() < until:
        pid = soak_program()
        if pid is not None:
            try:
                maps = mappings(pid)
            except (FileNotFoundError, ProcessLookupError):
                maps = None
            if maps:
                def resident(name):
                    return sum(m[3] for m in maps if m[2] == name)
                largest = sorted(maps, key=lambda m: -m[3])[:8]
                print(f"{time.strftime('%H:%M:%S')} pid {pid} rss {sum(m[3] for m in maps)} KiB "
                      f"heap {resident('[heap]')} anon {resident('[anon]')} "
                      + " ".join(f"{m[0][-8:]}:{m[2][-20:]}:{m[1]}k/{m[3]}k" for m in largest),
                      flush=True)
        time.sleep(30)


if __name__ == "__main__":
    main()
