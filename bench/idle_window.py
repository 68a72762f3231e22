#!/usr/bin/python3
"""The CPU of the application binary as a user leaves it running, per state, against the
same binary with its window hidden (iconified, as a window manager does it: unmapped and
its WM_STATE Iconic), so that the cost of the screens shows as a ratio.

States, each measured over SECONDS (default 20) shown and again hidden:
  - the CONNECT page of a fresh start, nothing connected;
  - the offline editor ("/Vq/OfflineEditor" on 9111) on STAGE and on FADERS
    ("/Vq/screen/STAGE1", "/Vq/screen/FADERS1");
  - the demo show (a click on the DEMO MODE row of a fresh start, as a newcomer does),
    with the engine's own audio processing (its block clock and song reader threads)
    printed apart.

The process's CPU comes from /proc (user + system time of all its threads). It prints
"FAIL: ..." and exits 1 when the binary does not start, a state is not reached or the
process ends. Run on a display, inside the loopback-only namespace:
  unshare -rn sh -c 'ip link set lo up; tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_idle_window'

usage: idle_window.py VORNAapp-binary [SECONDS]
"""
import ctypes
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

# Threads of the engine's own audio processing (names as the kernel keeps them, 15 bytes).
ENGINE_THREADS = ("EngineClock", "AudioRead")
TICKS = os.sysconf("SC_CLK_TCK")
SNAPSHOTS = os.environ.get("VORNA_SNAPSHOT_DIR", "")


class Failure(Exception):
    pass


def wait_for(test, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(0.1)
    raise Failure(what)


def osc(path, *args):
    """One OSC message with string and int arguments."""
    def pad(b):
        return b + b"\0" * (4 - len(b) % 4)
    tags, data = ",", b""
    for a in args:
        if isinstance(a, int):
            tags += "i"
            data += struct.pack(">i", a)
        else:
            tags += "s"
            data += pad(a.encode())
    return pad(path.encode()) + pad(tags.encode()) + data


def send(port, path, *args):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto(osc(path, *args), ("127.0.0.1", port))


def listening(port):
    out = subprocess.run(["ss", "-Hlun", "sport = :%d" % port], capture_output=True, text=True).stdout
    return out.strip() != ""


def window_id():
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if '"VORNAapp":' in line:
            return int(line.split()[0], 16)
    return None


class Display:
    """Iconifies and restores a window as a window manager would (there is none on Xvfb)."""

    def __init__(self):
        self.x = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                           ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        self.x.XMapWindow.argtypes = self.x.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise Failure("no display (run inside tools/run-with-xvfb.sh)")
        self.state = self.x.XInternAtom(self.display, b"WM_STATE", 0)

    def set_state(self, window, iconic):
        data = (ctypes.c_ulong * 2)(3 if iconic else 1, 0)
        self.x.XChangeProperty(self.display, window, self.state, self.state, 32, 0, data, 2)
        (self.x.XUnmapWindow if iconic else self.x.XMapWindow)(self.display, window)
        self.x.XSync(self.display, 0)


def cpu_seconds(pid):
    """User + system time of the process, and of each of its threads by id, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    total = (int(fields[11]) + int(fields[12])) / TICKS
    threads = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        parts = text.rsplit(")", 1)[1].split()
        threads[tid] = (name, (int(parts[11]) + int(parts[12])) / TICKS)
    return total, threads


def measure(app, seconds, label):
    """Percent of one core over seconds: (process, engine threads). With VORNA_IDLE_THREADS
    set, the busiest threads of the interval are printed too."""
    start, start_threads = cpu_seconds(app.pid)
    began = time.monotonic()
    time.sleep(seconds)
    if app.poll() is not None:
        raise Failure("the program ended with %s" % app.returncode)
    end, end_threads = cpu_seconds(app.pid)
    wall = time.monotonic() - began
    shares = {}
    for tid, (name, used) in end_threads.items():
        shares[(name, tid)] = 100.0 * (used - start_threads.get(tid, (name, 0.0))[1]) / wall
    engine = sum(v for (name, _), v in shares.items() if name in ENGINE_THREADS)
    if os.environ.get("VORNA_IDLE_THREADS"):
        busiest = sorted(shares.items(), key=lambda item: -item[1])[:8]
        print("threads, %s: %s" % (label, ", ".join("%s %.2f %%" % (name, v) for (name, _), v in busiest)), flush=True)
    return 100.0 * (end - start) / wall, engine


def grab(name):
    if SNAPSHOTS:
        os.makedirs(SNAPSHOTS, exist_ok=True)
        subprocess.run(["/usr/bin/python3", SCRIPTS + "/screen_grab.py", os.path.join(SNAPSHOTS, "idle_window_" + name + ".png")])


def line(name, ours, reference, unit="%"):
    ratio = ours / reference if reference > 0 else 0.0
    print("%s: ours %.2f %s, reference %.2f %s, ratio %.3f" % (name, ours, unit, reference, unit, ratio), flush=True)


class App:
    """The binary in a home of its own, on the display, its window covering the screen."""

    def __init__(self, binary):
        self.home = tempfile.mkdtemp(prefix="vorna-idle-")
        os.mkdir(os.path.join(self.home, "run"), 0o700)
        env = dict(os.environ, HOME=self.home, XDG_RUNTIME_DIR=os.path.join(self.home, "run"))
        env.pop("XDG_CONFIG_HOME", None)
        self.out = open(os.path.join(self.home, "app.out"), "w")
        self.process = subprocess.Popen([binary], env=env, stdout=self.out, stderr=subprocess.STDOUT)
        self.pid = self.process.pid
        wait_for(lambda: window_id() is not None, 60, "no window VORNAapp appeared")
        wait_for(lambda: listening(9111) and listening(9110), 60, "the window and the engine do not listen on 9111 and 9110")

    def poll(self):
        return self.process.poll()

    @property
    def returncode(self):
        return self.process.returncode

    def log(self):
        for root, _, files in os.walk(self.home):
            if "VORNAapp.log" in files:
                with open(os.path.join(root, "VORNAapp.log"), errors="replace") as f:
                    return f.read()
        return ""

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.out.close()
        shutil.rmtree(self.home, ignore_errors=True)


def shown_and_hidden(app, display, seconds):
    """(process %, engine %) shown, then hidden; the window is shown again afterwards."""
    window = window_id()
    if window is None:
        raise Failure("the window is gone")
    shown = measure(app, seconds, "shown")
    display.set_state(window, True)
    time.sleep(1.0)
    hidden = measure(app, seconds, "hidden")
    display.set_state(window, False)
    time.sleep(1.0)
    return shown, hidden


def demo_row():
    """The DEMO MODE row, the page's one orange (FFA500) block: (x, y) or None."""
    path = tempfile.mktemp(suffix=".png")
    try:
        subprocess.run(["/usr/bin/python3", SCRIPTS + "/screen_grab.py", path], check=True)
        out = subprocess.run(["/usr/bin/python3", SCRIPTS + "/find_colour.py", path, "FFA500", "2000"],
                             capture_output=True, text=True)
        if out.returncode != 0:
            return None
        x, y, _ = out.stdout.split()
        return int(x), int(y)
    finally:
        if os.path.exists(path):
            os.unlink(path)


def main():
    binary = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    settle = min(10.0, seconds)
    display = Display()

    app = App(binary)
    try:
        # The first page of a fresh start, once its start-up work is done.
        wait_for(lambda: demo_row() is not None, 60, "the first page shows no DEMO MODE row")
        time.sleep(settle)
        grab("connect")
        (ours, _), (hidden, _) = shown_and_hidden(app, display, seconds)
        line("idle window CPU, CONNECT page, nothing connected (reference: window hidden)", ours, hidden)

        started = lambda: "CRITICAL: OfflineEditor Started" in app.log()
        for _ in range(6):
            send(9111, "/Vq/OfflineEditor")
            try:
                wait_for(started, 10, "")
                break
            except Failure:
                pass
        if not started():
            raise Failure("the offline editor did not start on /Vq/OfflineEditor")

        for screen, name in (("/Vq/screen/STAGE1", "STAGE"), ("/Vq/screen/FADERS1", "FADERS")):
            send(9111, screen)
            time.sleep(settle)
            grab("offline_" + name.lower())
            (ours, _), (hidden, _) = shown_and_hidden(app, display, seconds)
            line("idle window CPU, offline editor on %s (reference: window hidden)" % name, ours, hidden)
    finally:
        app.close()

    app = App(binary)
    try:
        wait_for(lambda: demo_row() is not None, 60, "the first page shows no DEMO MODE row")
        x, y = demo_row()
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        wait_for(lambda: "CRITICAL: DemoButton Clicked" in app.log(), 60, "the click on DEMO MODE started no demo")
        wait_for(lambda: demo_row() is None, 30, "the demo did not leave the first page")
        # The pointer leaves the window alone, as a user's hand does.
        subprocess.run(["xdotool", "mousemove", "1919", "1079"], check=True)
        time.sleep(settle)
        grab("demo")
        (ours, engine), (hidden, hiddenEngine) = shown_and_hidden(app, display, seconds)
        line("idle window CPU, demo show, beyond the engine's audio processing (reference: window hidden)",
             ours - engine, hidden - hiddenEngine)
        line("idle window CPU, demo show, the engine's audio processing (reference: the same, window hidden)",
             engine, hiddenEngine)
        line("idle window CPU, demo show, whole process (reference: window hidden)", ours, hidden)
    finally:
        app.close()
    return 0


SCRIPTS = ""

if __name__ == "__main__":
    SCRIPTS = os.environ.get("VORNA_TEST_SCRIPTS", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "scripts"))
    try:
        sys.exit(main())
    except Failure as failure:
        print("FAIL: %s" % failure, flush=True)
        sys.exit(1)
