#!/usr/bin/python3
# Times the first mapped window of desktop programs on a real X server (Xvfb) under a window
# manager (openbox), started in turn so that the machine's load falls on each alike: from the
# moment the process is started until the window manager maps the frame of its first window, and
# the program's resident memory at that moment. Each run gets a home folder of its own, made
# fresh and removed after, a session bus of the sitting, and no network (a network namespace of
# its own, loopback only, when `unshare` may make one).
#
# Usage: first_window.py [--pairs N] [--csv FILE] [--nice -N] [--homes DIR] NAME=COMMAND ...
#   e.g. first_window.py --pairs 20 before=/work/wt/x-before/build/src/zelp after=build/src/zelp
# Each round runs every program once; the order turns by one each round. Medians are printed, and
# for each two programs the median of their per-round ratios (the earlier named over the later).
#
# Needs Debian's xvfb, openbox, dbus and python3-xlib. Not part of the tests.

import argparse
import os
import select
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay

LOOPBACK = "http://127.0.0.1:9/"


def free_display():
    for number in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(
            f"/tmp/.X{number}-lock"
        ):
            return number
    raise SystemExit("no free X display number")


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.02)
    raise SystemExit(f"timed out waiting for {what}")


def resident_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


class Sitting:
    def __init__(self, priority=0, homes=None):
        # A priority above the machine's other work (a negative niceness, as root) keeps a busy
        # machine's load from swamping what is timed; it applies to the X server, the window
        # manager, the bus and every program alike.
        self.preexec = (lambda: os.nice(priority)) if priority else None
        self.folder = tempfile.mkdtemp(prefix="first-window-")
        self.homes = homes or self.folder
        self.number = free_display()
        self.xvfb = subprocess.Popen(
            ["Xvfb", f":{self.number}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            preexec_fn=self.preexec,
        )
        wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{self.number}"), 10, "Xvfb")
        self.env = dict(os.environ)
        self.env["DISPLAY"] = f":{self.number}"
        for variable in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(variable, None)
        bus_socket = os.path.join(self.folder, "bus")
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", f"--address=unix:path={bus_socket}"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            preexec_fn=self.preexec,
        )
        wait_for(lambda: os.path.exists(bus_socket), 10, "the session bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus_socket}"
        self.wm = subprocess.Popen(
            ["openbox"],
            env=self.env,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            preexec_fn=self.preexec,
        )
        self.x = xdisplay.Display(f":{self.number}")
        self.root = self.x.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.x.sync()
        wm_check = self.x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        wait_for(
            lambda: self.root.get_full_property(wm_check, X.AnyPropertyType) is not None,
            10,
            "openbox",
        )
        self.pid_atom = self.x.intern_atom("_NET_WM_PID")
        self.isolate = subprocess.run(["unshare", "-n", "true"]).returncode == 0

    def close(self):
        for process in (self.wm, self.bus, self.xvfb):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def drain(self):
        while self.x.pending_events():
            self.x.next_event()

    def run(self, command):
        home = tempfile.mkdtemp(prefix="home-", dir=self.homes)
        # The runtime folder is a memory file system on a desktop, as here.
        runtime = tempfile.mkdtemp(prefix="runtime-", dir="/dev/shm")
        env = dict(self.env)
        env.update(
            HOME=home,
            XDG_CONFIG_HOME=os.path.join(home, ".config"),
            XDG_DATA_HOME=os.path.join(home, ".local/share"),
            XDG_STATE_HOME=os.path.join(home, ".local/state"),
            XDG_CACHE_HOME=os.path.join(home, ".cache"),
            XDG_RUNTIME_DIR=runtime,
        )
        # Whatever a program would fetch at start goes nowhere; the maker's server stays unset,
        # as in a build that names none.
        for variable in (
            "ZELP_GITHUB_API_URL",
            "ZELP_FFMPEG_URL",
            "ZELP_OEMBED_URL",
            "ZELP_THUMBNAIL_URL",
        ):
            env[variable] = LOOPBACK
        env.pop("ZELP_SERVER_URL", None)
        argv = shlex.split(command)
        if self.isolate:
            argv = ["unshare", "-n", "--"] + argv
        self.drain()
        frames = {}  # frame -> client, from the window manager's reparenting
        started = time.monotonic_ns()
        process = subprocess.Popen(
            argv,
            env=env,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            preexec_fn=self.preexec,
        )
        mapped_at = None
        rss = -1
        pid = None
        deadline = time.monotonic() + 30
        while mapped_at is None and time.monotonic() < deadline:
            if not self.x.pending_events():
                select.select([self.x.fileno()], [], [], 0.5)
            while self.x.pending_events():
                event = self.x.next_event()
                if event.type == X.ReparentNotify:
                    frames[event.parent.id] = event.window
                elif event.type == X.MapNotify and not event.override:
                    now = time.monotonic_ns()
                    client = frames.get(event.window.id, event.window)
                    try:
                        value = client.get_full_property(self.pid_atom, X.AnyPropertyType)
                        pid = int(value.value[0]) if value else None
                    except Exception:
                        pid = None
                    rss = resident_kb(pid if pid else process.pid)
                    mapped_at = now
                    break
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(runtime, ignore_errors=True)
        if mapped_at is None:
            return None
        return (mapped_at - started) / 1e6, rss / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=15)
    parser.add_argument("--csv")
    parser.add_argument("--nice", type=int, default=0, help="niceness for all that is timed")
    parser.add_argument(
        "--homes", help="folder for the fresh home folders (default: under /tmp, on the disk)"
    )
    parser.add_argument("programs", nargs="+", help="NAME=COMMAND")
    options = parser.parse_args()
    programs = []
    for item in options.programs:
        name, _, command = item.partition("=")
        if not command:
            raise SystemExit(f"not NAME=COMMAND: {item}")
        programs.append((name, command))

    sitting = Sitting(options.nice, options.homes)
    results = {name: [] for name, _ in programs}
    rounds = []
    print("load before:", open("/proc/loadavg").read().strip(), flush=True)
    try:
        # One run of each to warm the disk cache and fonts; not counted.
        for _, command in programs:
            sitting.run(command)
        for round_number in range(options.pairs):
            turn = round_number % len(programs)
            order = programs[turn:] + programs[:turn]
            this_round = {}
            for name, command in order:
                figure = sitting.run(command)
                if figure is None:
                    print(f"{name}: no window within 30 s", file=sys.stderr)
                    continue
                this_round[name] = figure
                results[name].append(figure)
            rounds.append(this_round)
            print(
                f"round {round_number + 1:2d}: "
                + "  ".join(f"{n} {ms:6.1f} ms {mb:5.1f} MB" for n, (ms, mb) in this_round.items()),
                flush=True,
            )
    finally:
        sitting.close()
    print("load after:", open("/proc/loadavg").read().strip())

    if options.csv:
        with open(options.csv, "w") as out:
            out.write("round,program,ms,rss_mb\n")
            for index, this_round in enumerate(rounds):
                for name, (ms, mb) in this_round.items():
                    out.write(f"{index + 1},{name},{ms:.2f},{mb:.1f}\n")

    for name, _ in programs:
        figures = results[name]
        if not figures:
            continue
        times = [ms for ms, _ in figures]
        memory = [mb for _, mb in figures]
        print(
            f"{name}: first mapped window {statistics.median(times):.1f} ms median "
            f"({min(times):.1f}-{max(times):.1f}, {len(times)} runs); "
            f"resident {statistics.median(memory):.1f} MB median"
        )
    for index, (reference, _) in enumerate(programs):
        for name, _ in programs[:index]:
            pairs = [r for r in rounds if name in r and reference in r]
            if not pairs:
                continue
            time_ratios = [r[name][0] / r[reference][0] for r in pairs]
            rss_ratios = [r[name][1] / r[reference][1] for r in pairs]
            print(
                f"{name} / {reference}: time {statistics.median(time_ratios):.2f}x median of "
                f"{len(pairs)} rounds ({min(time_ratios):.2f}-{max(time_ratios):.2f}); "
                f"resident {statistics.median(rss_ratios):.2f}x"
            )


if __name__ == "__main__":
    main()
