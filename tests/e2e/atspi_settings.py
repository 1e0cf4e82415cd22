"""The settings sheet through AT-SPI, and a call under its new settings.

Used by atspi_windows.py inside its session: the main window's own menu
(right click, as without a system tray) opens 設定画面; the device page gets
the manual recording mode and new voice thresholds, the recording-file page a
new local folder through the Qt folder dialog; OK writes them. The next call,
started and stopped by the operator and registered, lands in the new folder.
"""

import os
import subprocess

MANUAL_MODE = "手動録音開始－手動録音停止"  # the device page's list text
MAIN_MANUAL_MODE = "手動録音開始-手動録音停止"  # the main window's mode label
SHEET_TITLE = "設定画面"
DEVICE_TAB = "録音デバイス設定"
FILE_TAB = "録音ファイル保存情報設定"
FOLDER_DIALOG_TITLE = "録音ファイル保存フォルダー選択"
ON_LEVEL, OFF_LEVEL = -40, -45
CALL_TEXT = "お電話ありがとうございます。ご用件をお伺いします。少々お待ちください。"


def ini_text(path, key):
    """The text of key= in an INI file written in CP932; None when missing."""
    with open(path, "rb") as f:
        for line in f.read().splitlines():
            name, sep, value = line.partition(b"=")
            if sep and name.strip() == key.encode("ascii"):
                return value.strip().decode("cp932")
    return None


def wav_files(folder):
    found = []
    for parent, _, names in os.walk(folder):
        found += [os.path.join(parent, n) for n in names if n.lower().endswith(".wav")]
    return sorted(found)


def run(ui, main, root, home):
    """Drives the sheet and the next call; ui holds the session's helpers."""
    at = ui.pyatspi
    check, wait_for, pump = ui.check, ui.wait_for, ui.pump
    control, press, sensitive, showing, text_of = (
        ui.control, ui.press, ui.sensitive, ui.showing, ui.text_of)

    # ---- the main window's own menu: a right click on its margin
    x, y, w, h = main.queryComponent().getExtents(at.DESKTOP_COORDS)
    check(w > 20 and h > 20, f"main window extents {x},{y},{w},{h}")

    # A popup menu is no child of the application on this bridge: a screen
    # reader meets its entries as they take the focus, as here by the Down key.
    focused = []

    def on_focus(event):
        if event.detail1:
            focused.append(event.source)

    def menu_entry():
        for n in focused:
            try:
                if n.getRole() == at.ROLE_MENU_ITEM and n.name == "設定":
                    return n
            except Exception:
                continue
        return None

    at.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    try:
        at.Registry.generateMouseEvent(x + 4, y + h - 4, "b3c")
        ui.settle(0.5)
        ui.key("Down")
        entry = wait_for("the menu entry 設定 focused", menu_entry, pump=pump)
    finally:
        at.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    print(f"menu: entries {[n.name for n in entry.parent if n is not None]}")
    check(sensitive(entry), "設定 of the menu is disabled at idle")
    press(entry)
    sheet = wait_for(f"the sheet {SHEET_TITLE}", lambda: ui.window(SHEET_TITLE), pump=pump)
    check(sheet.getRole() == at.ROLE_DIALOG, f"{SHEET_TITLE} is a {sheet.getRoleName()}")
    control(sheet, DEVICE_TAB, at.ROLE_PAGE_TAB)
    file_tab = control(sheet, FILE_TAB, at.ROLE_PAGE_TAB)
    ok = control(sheet, "OK", at.ROLE_PUSH_BUTTON)
    control(sheet, "キャンセル", at.ROLE_PUSH_BUTTON)

    # ---- the device page
    def device_page_filled():
        # The page fills itself as the sheet opens; the combo then reads a mode.
        combos = [n for n in ui.descendants(sheet)
                  if n.getRole() == at.ROLE_COMBO_BOX and showing(n)
                  and MANUAL_MODE in ui.items_of(n)]
        return combos[0] if len(combos) == 1 and combos[0].name else None

    mode = wait_for("the recording mode combo", device_page_filled, pump=pump)
    print(f"settings: mode {mode.name!r} -> {MANUAL_MODE!r}")

    # A combo takes no focus through AT-SPI on this bridge and its list
    # item's action selects without choosing: the combo's action opens the
    # list and a click on the item chooses it.
    items = [n for n in ui.descendants(mode) if n.getRole() == at.ROLE_LIST_ITEM]
    item = next(n for n in items if n.name == MANUAL_MODE)
    press(mode)
    wait_for(f"{MANUAL_MODE!r} shown in the open list", lambda: showing(item), pump=pump)
    ui.settle(0.3)
    x, y, w, h = item.queryComponent().getExtents(at.DESKTOP_COORDS)
    check(w > 0 and h > 0, f"{MANUAL_MODE!r}: extents {x},{y},{w},{h}")
    at.Registry.generateMouseEvent(x + w // 2, y + h // 2, "b1c")
    wait_for(f"the mode combo reading {MANUAL_MODE!r}",
             lambda: ui.fresh_name(mode) == MANUAL_MODE, pump=pump)

    # The thresholds through the Value interface, the on level first: an off
    # level above the on level would be refused with a message box.
    on = control(sheet, "開始レベル（dBFS）", at.ROLE_SPIN_BUTTON)
    off = control(sheet, "終了レベル（dBFS）", at.ROLE_SPIN_BUTTON)
    for spin, value in ((on, ON_LEVEL), (off, OFF_LEVEL)):
        spin.queryValue().currentValue = value
        wait_for(f"{spin.name} at {value}", lambda: spin.queryValue().currentValue == value,
                 pump=pump)
    ui.shots.append(ui.screenshot("settings-device.png"))

    # ---- the recording-file page
    press(file_tab)
    folder = wait_for("the local folder field",
                      lambda: next((n for n in ui.descendants(sheet)
                                    if n.name == "ローカルPCフォルダ"
                                    and n.getRole() == at.ROLE_TEXT and showing(n)), None),
                      pump=pump)
    old_folder = wait_for("the local folder's text", lambda: text_of(folder), pump=pump)
    ui.shots.append(ui.screenshot("settings-file.png"))
    choosers = [n for n in ui.descendants(sheet)
                if n.name == "..." and n.getRole() == at.ROLE_PUSH_BUTTON and sensitive(n)]
    check(len(choosers) == 1, f"{len(choosers)} enabled ... buttons on {FILE_TAB}")
    new_folder = os.path.join(root, "calls")
    os.makedirs(new_folder)
    press(choosers[0])
    chooser = wait_for(f"the folder dialog {FOLDER_DIALOG_TITLE}",
                       lambda: ui.window(FOLDER_DIALOG_TITLE), pump=pump)
    path_fields = [n for n in ui.descendants(chooser)
                   if n.getRole() == at.ROLE_TEXT and showing(n)
                   and ui.states(n).contains(at.STATE_EDITABLE)]
    check(len(path_fields) == 1,
          f"{FOLDER_DIALOG_TITLE}: editable fields {[n.name for n in path_fields]}")
    path_fields[0].queryEditableText().setTextContents(new_folder)
    wait_for("the folder typed", lambda: text_of(path_fields[0]) == new_folder, pump=pump)
    choose = [n for n in ui.descendants(chooser)
              if n.getRole() == at.ROLE_PUSH_BUTTON and n.name in ("Choose", "選択")]
    check(len(choose) == 1, f"{FOLDER_DIALOG_TITLE}: {len(choose)} Choose buttons")
    wait_for("Choose enabled", lambda: sensitive(choose[0]), pump=pump)
    press(choose[0])
    wait_for("the folder dialog gone", lambda: ui.window(FOLDER_DIALOG_TITLE) is None, pump=pump)
    wait_for(f"the local folder reading {new_folder}", lambda: text_of(folder) == new_folder,
             pump=pump)
    print(f"settings: local folder {old_folder!r} -> {new_folder!r}")

    # ---- OK: the sheet goes, the main window and the file follow
    press(ok)
    wait_for("the sheet gone", lambda: ui.window(SHEET_TITLE) is None, pump=pump)
    main = wait_for("the main window back", lambda: ui.window(ui.MAIN_TITLE), pump=pump)
    # The mode label's name carries the mode it shows; in the manual mode 開始
    # is enabled at idle.
    mode_label = "録音モード：" + MAIN_MANUAL_MODE
    wait_for(f"the mode label {mode_label!r}",
             lambda: any(ui.fresh_name(n) == mode_label for n in ui.descendants(main)
                         if n.getRole() == at.ROLE_LABEL), pump=pump)
    rec = control(main, "開始", at.ROLE_PUSH_BUTTON)
    wait_for("開始 enabled in the manual mode", lambda: sensitive(rec), pump=pump)

    ini = os.path.join(home, "QVMKM7TRecorderEx.ini")
    saved = ui.ini_values(ini)
    written = {k: saved.get(k) for k in ("RecMode", "VoiceOnLevel", "VoiceOffLevel")}
    check(written == {"RecMode": 2, "VoiceOnLevel": ON_LEVEL, "VoiceOffLevel": OFF_LEVEL},
          f"the file holds {written}")
    check(ini_text(ini, "RecFileLocalPcFolder") == new_folder,
          f"RecFileLocalPcFolder={ini_text(ini, 'RecFileLocalPcFolder')!r}")

    # ---- the next call: the operator starts, the call comes, the operator
    # stops and registers; the file lands in the new folder.
    status = control(main, "状態", at.ROLE_TEXT)
    pause = control(main, "PAUSE", at.ROLE_PUSH_BUTTON)
    register = control(main, "登録", at.ROLE_PUSH_BUTTON)
    check(not wav_files(new_folder), "the new folder holds recordings already")
    press(rec)
    wait_for("recording (PAUSE enabled)", lambda: sensitive(pause), pump=pump)
    print(f"call: status {text_of(status)!r}")
    feed = subprocess.run([os.environ["KM7T_VIRTUAL_ADAPTER"], "feed", os.environ["KM7T_VA_DIR"],
                           CALL_TEXT], capture_output=True, timeout=60)
    check(feed.returncode == 0, f"virtual-adapter feed: {feed.stderr.decode(errors='replace')}")
    check(sensitive(rec), "開始 disabled during the manual recording")
    press(rec)
    wait_for("登録 enabled after the stop", lambda: sensitive(register), pump=pump)
    print(f"call: status {text_of(status)!r}")
    press(register)
    files = wait_for(f"a recording in {new_folder}", lambda: wav_files(new_folder), pump=pump)
    check(len(files) == 1, f"recordings {files}")
    check(os.path.getsize(files[0]) > 44, f"{files[0]}: {os.path.getsize(files[0])} bytes")
    wait_for("idle again (開始 enabled)", lambda: sensitive(rec) and not sensitive(register),
             pump=pump)
    print(f"call: {files[0]} ({os.path.getsize(files[0])} bytes), status {text_of(status)!r}")
    ui.shots.append(ui.screenshot("main-window-after-call.png"))
    return main
