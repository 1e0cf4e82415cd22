#!/usr/bin/env python3
"""The recorder's windows as a screen reader meets them.

The real program (windowed, not --headless) runs on a private X server (Xvfb)
with a private D-Bus session and its AT-SPI bus, against the virtual adapter.
Through AT-SPI alone the test finds the main window and its controls by role
and accessible name, presses 再生 by its action, finds the playback window
(再生画面) and its controls, reads the volume sliders through the Value
interface, presses 戻る and sees the playback window go. Then the settings
sheet (atspi_settings.py): opened from the main window's own menu, changed on
both pages, closed by OK, and a call recorded under the new settings. Each
window is photographed (`import -window root`) into OUT_DIR; the recorder sees
only the font files of fonts-ipafont-gothic, the Japanese font scripts/setup
installs.

    atspi_windows.py RECORDER KM7TCTL OUT_DIR

Run by CTest with the virtual adapter fixture (PULSE_SERVER, KM7T_VA_DIR),
through tests/support/isolated-run: /dev/shm, the runtime folder and the home
are the test's own, so a recorder in use on this machine (or the block a
crashed one left) is out of its way. Missing tools fail the test with the
reason; it never steps aside.
"""

import os
import shutil
import signal
import subprocess
import sys
import time
import types

sys.dont_write_bytecode = True  # no __pycache__ left in the source folder
import atspi_settings  # noqa: E402

SHARED_BLOCK = "/dev/shm/Palomera"
LIMIT = 20.0  # seconds; every wait of the test is bounded by it

APP_NAME = "QVMKM7TRecorderEx"
MAIN_TITLE = "TAVRI_E001  Ver：01-03"
PLAYER_TITLE = "再生画面"
ADAPTER = "KM-7T_00123"  # the virtual adapter's name with its default serial
KEYSYMS = {"Down": 0xFF54}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, limit=LIMIT, pump=None):
    """Polls probe() until it returns something true; that value, or Failure."""
    end = time.monotonic() + limit
    while True:
        if pump:
            pump()
        value = probe()
        if value:
            return value
        if time.monotonic() >= end:
            raise Failure(f"{what}: not within {limit:g} s")
        time.sleep(0.05)


def ini_values(path):
    """The numeric keys of an INI file (key=number lines; CP932 left as bytes)."""
    values = {}
    with open(path, "rb") as f:
        for line in f.read().splitlines():
            key, sep, value = line.partition(b"=")
            if sep and value.strip().lstrip(b"-").isdigit():
                values[key.strip().decode("ascii", "replace")] = float(value.strip())
    return values


# ------------------------------------------------------- outside the session
# Starts Xvfb on a free display and runs inner() in a private D-Bus
# session on it.

def setup_fonts_only(out_dir):
    """A fontconfig setup with only the font files of the package scripts/setup
    installs for Japanese (fonts-ipafont-gothic): the windows must read with
    that font alone, as on a fresh machine, whatever else this one has."""
    listed = subprocess.run(["dpkg", "-L", "fonts-ipafont-gothic"], capture_output=True, text=True)
    check(listed.returncode == 0, "fonts-ipafont-gothic is not installed (scripts/setup installs it)")
    dirs = sorted({os.path.dirname(f) for f in listed.stdout.split()
                   if f.endswith((".ttf", ".otf", ".ttc")) and os.path.isfile(f)})
    check(dirs, "fonts-ipafont-gothic holds no font file")
    conf = os.path.join(out_dir, "fonts.conf")
    with open(conf, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n')
        for d in dirs:
            f.write(f"  <dir>{d}</dir>\n")
        f.write(f"  <cachedir>{os.path.join(out_dir, 'fontcache')}</cachedir>\n</fontconfig>\n")
    return conf


def outer(recorder, ctl, out_dir):
    if not os.environ.get("KM7T_VA_DIR") or not os.environ.get("PULSE_SERVER"):
        print("FAILED: run through ctest: the km7t_va fixture starts the virtual adapter")
        return 1
    if not os.environ.get("KM7T_ISOLATED"):
        print("FAILED: run through ctest: tests/support/isolated-run gives the test its own "
              f"{SHARED_BLOCK}")
        return 1
    missing = [t for t in ("Xvfb", "dbus-run-session", "import") if not shutil.which(t)]
    if missing:
        print(f"FAILED: {', '.join(missing)} not installed (scripts/setup installs them)")
        return 1
    probe = subprocess.run([sys.executable, "-c", "import pyatspi"], capture_output=True)
    if probe.returncode != 0:
        print("FAILED: python3-pyatspi not installed (scripts/setup installs it)")
        return 1
    # The private /dev/shm starts empty; a block there is one no run should
    # have left.
    if os.path.exists(SHARED_BLOCK):
        print(f"FAILED: {SHARED_BLOCK} exists before the recorder started")
        return 1

    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    bus_runtime = os.path.join(out_dir, "bus-run")
    os.makedirs(bus_runtime, mode=0o700)

    # -displayfd: Xvfb picks a free display and writes its number. -noreset:
    # without it the server resets whenever its last client leaves (the
    # readiness probe below, the AT-SPI bus launcher) and turns away whoever
    # comes meanwhile.
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL,
        stderr=open(os.path.join(out_dir, "xvfb.log"), "wb"))
    os.close(write_end)
    try:
        number = b""
        with os.fdopen(read_end, "rb") as r:
            while not number.endswith(b"\n"):
                chunk = r.read(1)
                if not chunk:
                    break
                number += chunk
        check(number.strip().isdigit(), "Xvfb did not report its display")
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        env["DISPLAY"] = ":" + number.decode().strip()
        # The display number comes a moment before the server takes clients.
        probe_file = os.path.join(out_dir, "display-probe.png")
        wait_for(f"Xvfb on {env['DISPLAY']} taking clients",
                 lambda: subprocess.run(["import", "-window", "root", probe_file], env=env,
                                        stderr=subprocess.DEVNULL).returncode == 0)
        os.unlink(probe_file)
        # The session's own runtime folder: the AT-SPI bus puts its socket there.
        env["XDG_RUNTIME_DIR"] = bus_runtime
        inner_run = subprocess.run(
            ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--inner",
             recorder, ctl, out_dir],
            env=env, timeout=180)
        return inner_run.returncode
    except Failure as e:
        print(f"FAILED: {e}")
        return 1
    finally:
        shutil.rmtree(bus_runtime, ignore_errors=True)
        xvfb.terminate()
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()


# -------------------------------------------------------- inside the session

def inner(recorder, ctl, out_dir):
    # pyatspi asks the session bus for the AT-SPI bus (at-spi-bus-launcher is
    # started on demand), so it is imported only here, inside the session.
    import pyatspi
    from gi.repository import GLib

    root = os.path.join(out_dir, "run")
    home, work, runtime, user_home = (os.path.join(root, d) for d in ("H", "W", "run", "user"))
    for d in (home, work, user_home):
        os.makedirs(d)
    os.makedirs(runtime, mode=0o700)

    env = dict(os.environ)
    for name in ("KM7T_HOME", "KM7T_WORK", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    env.update({
        "XDG_RUNTIME_DIR": runtime,
        "XDG_CONFIG_HOME": os.path.join(user_home, "config"),
        "XDG_STATE_HOME": os.path.join(user_home, "state"),
        "HOME": user_home,
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        # The screenshots show the windows with only the Japanese font that
        # scripts/setup installs.
        "FONTCONFIG_FILE": setup_fonts_only(out_dir),
    })

    def pump():
        # AT-SPI events (windows shown, hidden) come in through the main loop.
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def children(node):
        try:
            return [c for c in node if c is not None]
        except Exception:
            return []

    def descendants(node):
        found = []
        stack = children(node)
        while stack:
            n = stack.pop()
            found.append(n)
            stack.extend(children(n))
        return found

    def states(node):
        try:
            return node.getState()
        except Exception:
            return None

    def showing(node):
        s = states(node)
        return bool(s) and s.contains(pyatspi.STATE_SHOWING)

    def application():
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app.name == APP_NAME:
                    return app
            except Exception:
                continue
        return None

    def window(title):
        app = application()
        if not app:
            return None
        for w in children(app):
            try:
                if (w.name == title and w.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME)
                        and showing(w)):
                    return w
            except Exception:
                continue
        return None

    def control(win, name, role):
        matches = [n for n in descendants(win) if n.name == name and n.getRole() == role]
        check(len(matches) == 1, f"{win.name}: {len(matches)} controls named {name!r} ({role})")
        return matches[0]

    def text_of(node):
        try:
            t = node.queryText()
            return t.getText(0, t.characterCount)
        except NotImplementedError:
            return ""

    def press(node):
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        check(names, f"{node.name}: no action")
        index = names.index("Press") if "Press" in names else 0
        check(action.doAction(index), f"{node.name}: the action {names[index]!r} was refused")

    def sensitive(node):
        s = states(node)
        return bool(s) and s.contains(pyatspi.STATE_SENSITIVE)

    def screenshot(name):
        path = os.path.join(out_dir, name)
        subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
        check(os.path.getsize(path) > 0, f"{path}: empty screenshot")
        return path

    shots = []
    program = subprocess.Popen(
        [recorder, "--home", home, "--work", work], env=env,
        stdout=open(os.path.join(root, "recorder.out"), "wb"),
        stderr=open(os.path.join(root, "recorder.err"), "wb"))
    try:
        # ---- the main window
        def main_window():
            check(program.poll() is None, f"the recorder ended (exit code {program.returncode})")
            return window(MAIN_TITLE)

        main = wait_for("the main window through AT-SPI", main_window, pump=pump)
        app = application()
        check(app.name == APP_NAME, f"application name {app.name!r}")

        rec = control(main, "開始", pyatspi.ROLE_PUSH_BUTTON)
        play = control(main, "再生", pyatspi.ROLE_PUSH_BUTTON)
        control(main, "PAUSE", pyatspi.ROLE_PUSH_BUTTON)
        status = control(main, "状態", pyatspi.ROLE_TEXT)
        control(main, "付加情報", pyatspi.ROLE_TEXT)
        control(main, "保存情報", pyatspi.ROLE_TEXT)
        check(showing(rec), "開始 is not shown")
        # Idle: nothing to register or discard.
        for name in ("登録", "破棄"):
            check(not sensitive(control(main, name, pyatspi.ROLE_PUSH_BUTTON)),
                  f"{name} enabled at idle")
        # The hidden controls are not there for a screen reader.
        hidden = [n.name for n in descendants(main)
                  if n.name in ("設定", "終了", "キャンセル", "SaveUTF8") and showing(n)]
        check(not hidden, f"hidden controls shown: {hidden}")
        # 再生 is enabled once start-up is done; the status text says so.
        wait_for("再生 enabled", lambda: sensitive(play), pump=pump)
        wait_for("the status text", lambda: text_of(status), pump=pump)
        print(f"main window: status {text_of(status)!r}")
        shots.append(screenshot("main-window.png"))

        # ---- the playback window
        press(play)
        player = wait_for("the playback window 再生画面", lambda: window(PLAYER_TITLE), pump=pump)
        for name in ("Play", "Stop", "FF", "戻る", "検索実行", "検索クリア"):
            control(player, name, pyatspi.ROLE_PUSH_BUTTON)
        # No file loaded: the play buttons wait for one.
        for name in ("Play", "Stop", "FF"):
            check(not sensitive(control(player, name, pyatspi.ROLE_PUSH_BUTTON)),
                  f"{name} enabled without a file")
        back = control(player, "戻る", pyatspi.ROLE_PUSH_BUTTON)
        check(sensitive(back), "戻る disabled")

        # A combo box is named by its current text on this platform (its
        # label is a separate control): the chosen output is the adapter's
        # speaker, which the list offers beside the other outputs.
        combos = [n for n in descendants(player) if n.getRole() == pyatspi.ROLE_COMBO_BOX]
        check(len(combos) == 1, f"{len(combos)} combo boxes")
        output = combos[0]
        wait_for("the adapter's speaker as the chosen output",
                 lambda: output.name == f"Speaker ({ADAPTER})", pump=pump)
        entry = [n for n in children(output) if n.getRole() == pyatspi.ROLE_TEXT]
        check(entry and text_of(entry[0]) == output.name,
              f"the output's text {[text_of(e) for e in entry]} is not its name {output.name!r}")
        items = [n.name for n in descendants(output) if n.getRole() == pyatspi.ROLE_LIST_ITEM]
        check(output.name in items, f"the output list {items} lacks {output.name!r}")
        control(player, "再生デバイス選択", pyatspi.ROLE_LABEL)

        volumes = {}
        for name in ("受話", "送話", "マスター"):
            slider = control(player, name, pyatspi.ROLE_SLIDER)
            check(sensitive(slider), f"{name} disabled")
            value = slider.queryValue()
            check(value.minimumValue == 0 and value.maximumValue == 100,
                  f"{name}: range {value.minimumValue}..{value.maximumValue}")
            check(0 <= value.currentValue <= 100, f"{name}: value {value.currentValue}")
            volumes[name] = value.currentValue
        print(f"playback window: output {output.name!r}, volumes {volumes}, outputs {items}")
        # The sliders open at the saved volumes; the master at the receive one.
        saved = ini_values(os.path.join(home, "QVMKM7TRecorderEx.ini"))
        expected = {"受話": saved.get("PlayVolDevRecv"), "送話": saved.get("PlayVolDevSend"),
                    "マスター": saved.get("PlayVolDevRecv")}
        check(volumes == expected, f"volumes {volumes}, saved {expected}")
        shots.append(screenshot("playback-window.png"))

        press(back)
        wait_for("the playback window gone", lambda: window(PLAYER_TITLE) is None, pump=pump)
        main = wait_for("the main window back", lambda: window(MAIN_TITLE), pump=pump)
        play = control(main, "再生", pyatspi.ROLE_PUSH_BUTTON)
        wait_for("再生 enabled again", lambda: sensitive(play), pump=pump)
        check(program.poll() is None, f"the recorder ended (exit code {program.returncode})")

        # ---- the settings sheet and a call under its settings
        def items_of(combo):
            return [n.name for n in descendants(combo) if n.getRole() == pyatspi.ROLE_LIST_ITEM]

        def fresh_name(node):
            # A combo's name is its current text; the bridge announces no
            # name change, so the cached name is dropped first.
            node.clear_cache()
            return node.name

        def settle(seconds):
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                pump()
                time.sleep(0.05)

        def key(name):
            pyatspi.Registry.generateKeyboardEvent(KEYSYMS[name], None, pyatspi.KEY_SYM)

        ui = types.SimpleNamespace(
            pyatspi=pyatspi, check=check, wait_for=wait_for, pump=pump, control=control,
            press=press, sensitive=sensitive, showing=showing, states=states,
            text_of=text_of, descendants=descendants, application=application, window=window,
            items_of=items_of, key=key, settle=settle, fresh_name=fresh_name,
            screenshot=screenshot, shots=shots,
            ini_values=ini_values, MAIN_TITLE=MAIN_TITLE)
        atspi_settings.run(ui, main, root, home)
        check(program.poll() is None, f"the recorder ended (exit code {program.returncode})")

        # ---- the end in order
        quit_run = subprocess.run([ctl, "quit"], env=env, capture_output=True, timeout=30)
        check(quit_run.returncode == 0,
              f"km7tctl quit: exit code {quit_run.returncode} {quit_run.stderr.decode()}")
        try:
            code = program.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure("the recorder did not end after km7tctl quit")
        check(code == 0, f"the recorder ended with exit code {code}")
        check(not os.path.exists(SHARED_BLOCK), "the shared block is still there")
        print("screenshots:", *shots)
        return 0
    except Failure as e:
        print(f"FAILED: {e}")
        # The screen as the failure left it.
        subprocess.run(["import", "-window", "root", os.path.join(out_dir, "failure.png")],
                       timeout=30)
        for name in ("recorder.out", "recorder.err"):
            with open(os.path.join(root, name), "rb") as f:
                print(f"{name}:", f.read().decode(errors="replace"))
        return 1
    finally:
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
                # A killed recorder could not remove its block; it was ours.
                try:
                    os.unlink(SHARED_BLOCK)
                except FileNotFoundError:
                    pass
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--inner":
        sys.exit(inner(*sys.argv[2:]))
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    sys.exit(outer(*sys.argv[1:]))
