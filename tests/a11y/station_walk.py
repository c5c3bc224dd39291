"""The station as a screen reader (Orca, through AT-SPI) finds it: a walk of the real program's
accessible tree with pyatspi. Run by run-walk.sh under Xvfb and a D-Bus session of its own."""

import ctypes
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import pyatspi
from gi.repository import GLib

PROGRAM, SOURCE_DIR = sys.argv[1], sys.argv[2]
WAIT_SECONDS = 30

# One question per kind of page; the walk finds each by its heading, whatever order it is drawn in.
QUESTIONS = {
    "Сколько бит в одном байте?": (["8", "4", "16"], "check box"),
    "Найдите в таблице <table border=1><tr><td>ключ<td>значение</table> строку": (
        ["ключ", "значение"], "check box"),
    'На <img src="nofile.gif" alt="схеме"> показан': (["процессор", "диск"], "check box"),
    # The most answers a question may have: the base format stops at 20.
    "Двадцать ответов": ([f"ответ {n}" for n in range(1, 21)], "check box"),
    "Верно ли, что x &#8804; 3?": (["да", "нет"], "check box"),
}
HEADINGS = {
    "Сколько бит в одном байте?": "Сколько бит в одном байте?",
    "Найдите в таблице <table border=1><tr><td>ключ<td>значение</table> строку":
        "Найдите в таблице",
    'На <img src="nofile.gif" alt="схеме"> показан': "На схеме показан",
    "Двадцать ответов": "Двадцать ответов",
    "Верно ли, что x &#8804; 3?": "Верно ли, что x ≤ 3?",
}

# What the question page shows besides the question: the discipline and who is tested.
PAGE_HEADER = "Дисциплина: Доступность Пользователь: Иванов (9А)"
# Words that only the result and the review may say; during an attempt nothing tells them.
FORBIDDEN_DURING_ATTEMPT = ["правильн", "неверн", "набрали", "процент", "соответствует оценке"]


def shown_words(*texts):
    """The words a sighted examinee reads in these page texts: tags dropped, an image by its alt."""
    words = set()
    for text in texts:
        text = re.sub(r'<img[^>]*alt="([^"]*)"[^>]*>', r" \1 ", text, flags=re.I)
        words |= set(html.unescape(re.sub(r"<[^>]*>", " ", text)).split())
    return words


def write_base(path):
    lines = ["<DISCIPLINE>Доступность", ""]
    for question, (answers, _) in QUESTIONS.items():
        lines.append("/\\" + question)
        lines += [("+" if i == 0 else "-") + a for i, a in enumerate(answers)]
        lines.append("\\/")
        lines.append("")
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode("cp1251"))


def pump(seconds=0.05):
    """Lets the event listeners run for a moment."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.01)


def wait_for(condition, what):
    end = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < end:
        try:
            value = condition()
        except Exception:  # an object that went away with its page: ask again
            value = None
        if value:
            return value
        pump()
    raise AssertionError("timed out waiting for " + what)


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def labels(node):
    """What a screen reader says an object is: its name and the labels that label it."""
    said = {node.name}
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            said |= {relation.getTarget(i).name for i in range(relation.getNTargets())}
    return said


def find(root, role, name=None):
    for node in descendants(root):
        if node.getRoleName() == role and (name is None or name in labels(node)):
            return node
    return None


def readable_text(node):
    """The node's words as a screen reader reviews them (its Text interface), if it has them."""
    try:
        return node.queryText().getText(0, -1)
    except NotImplementedError:
        return ""


def exposed_words(node):
    """Every word the node tells any program of the session: name, description and text."""
    return set(f"{node.name} {node.description} {readable_text(node)}".split())


def states(node):
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


def do_action(node, name):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            action.doAction(i)
            return
    raise AssertionError(f"{node.name!r} has no action {name!r}")


def click(node):
    """A mouse click in the middle of an object: a button that opens a modal window answers its
    accessible action only once that window closes."""
    x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2),
                    "click", "1"], check=True)


def keyboard_held_elsewhere():
    """Whether another program holds the keyboard: a grab of our own is refused then."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_int, ctypes.c_ulong]
    x11.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    try:
        grab_success, grab_mode_async = 0, 1
        status = x11.XGrabKeyboard(display, x11.XDefaultRootWindow(display), 0, grab_mode_async,
                                   grab_mode_async, 0)
        if status == grab_success:
            x11.XUngrabKeyboard(display, 0)
        return status != grab_success
    finally:
        x11.XCloseDisplay(display)


# The window manager an earlier test left on the display, or our own openbox; on a busy machine a
# fresh openbox now and then never announces itself, so it is started once more.
def start_window_manager():
    wait = os.path.join(SOURCE_DIR, "scripts", "wait-for-wm.sh")
    for _ in range(2):
        wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        if subprocess.run([wait]).returncode == 0:
            return wm
        wm.kill()
        wm.wait()
    raise RuntimeError("no window manager came up on " + os.environ.get("DISPLAY", ""))


def key(name):
    subprocess.run(["xdotool", "key", name], check=True)


class StationWalk(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="qv-a11y-")
        cls.wm = start_window_manager()
        program = os.path.join(cls.folder, "Quorvalen")
        shutil.copy(PROGRAM, program)
        base = os.path.join(cls.folder, "a11y.ask")
        write_base(base)
        with open(os.path.join(cls.folder, "Quorvalen.ini"), "wb") as f:
            # ALT_TAB: during the attempt the station holds the keyboard, as a kiosk does.
            # ScreenReader: the station starts Orca (here a stand-in that notes how it was called).
            f.write(b"[Settings]\r\nQwestCount=5\r\nSeconds=600\r\n"
                    b"[Admin]\r\nALT_TAB=1\r\nScreenReader=1\r\n")
        tools = os.path.join(cls.folder, "tools")
        os.mkdir(tools)
        cls.orca_called = os.path.join(cls.folder, "orca-called")
        with open(os.path.join(tools, "orca"), "w") as f:
            f.write(f'#!/bin/sh\necho "$@" > "{cls.orca_called}"\n')
        os.chmod(os.path.join(tools, "orca"), 0o755)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   PATH=tools + os.pathsep + os.environ["PATH"],
                   XDG_CONFIG_HOME=os.path.join(cls.folder, "config"),
                   XDG_DATA_HOME=os.path.join(cls.folder, "data"),
                   XDG_CONFIG_DIRS=os.path.join(cls.folder, "etc"))
        cls.focus_events = []
        cls.state_events = []

        def record(events, read):
            def listener(event):
                try:
                    value = read(event)
                except GLib.GError:  # its page is gone already
                    return
                if value is not None:
                    events.append(value)
            return listener

        pyatspi.Registry.registerEventListener(
            record(cls.focus_events, lambda e: (e.source.getRoleName(), e.source.name)
                   if e.detail1 else None), "object:state-changed:focused")
        pyatspi.Registry.registerEventListener(
            record(cls.state_events, lambda e: (e.source.name, e.detail1)),
            "object:state-changed:checked")
        # A screen reader hears the keys through the station's key forwarding.
        cls.keys_heard = []
        pyatspi.Registry.registerKeystrokeListener(
            lambda event: cls.keys_heard.append(event.id) and False,
            kind=(pyatspi.KEY_PRESSED_EVENT,), mask=pyatspi.allModifiers())
        cls.station = subprocess.Popen([program, base], cwd=cls.folder, env=env)

        def application():
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.get_process_id() == cls.station.pid and app.childCount:
                    return app
            return None

        cls.app = wait_for(application, "the station on the accessibility bus")
        cls.frame = wait_for(lambda: find(cls.app, "frame", "Quorvalen"), "the main window")

    @classmethod
    def tearDownClass(cls):
        cls.station.kill()
        cls.station.wait()
        cls.wm.kill()
        cls.wm.wait()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def page(self):
        return find(self.frame, "panel", "Страница")

    def heading(self):
        return wait_for(lambda: find(self.page(), "heading"), "a question heading")

    def dialog(self, title):
        return wait_for(lambda: next((w for w in self.app if w is not None and w.name == title
                                      and "showing" in states(w)), None), "the window " + title)

    def close(self, window, button):
        do_action(find(window, "push button", button), "Press")
        wait_for(lambda: "showing" not in states(window), "the window to close")

    def test_walk(self):
        # The station started the screen reader, as its settings ask.
        wait_for(lambda: os.path.exists(self.orca_called), "the screen reader's start")
        with open(self.orca_called) as f:
            self.assertEqual(f.read().strip(), "--replace")

        # Every tool button is named.
        for name in ["Предыдущий", "Следующий", "Список", "Настройки", "Начать", "Закончить",
                     "Выход"]:
            self.assertIsNotNone(find(self.frame, "push button", name), name)

        # The settings dialog: fields named by their labels, the page scale among them.
        click(find(self.frame, "push button", "Настройки"))
        setup = self.dialog("Установка параметров")
        for role, name in [("text", "Количество задаваемых вопросов:"),
                           ("text", "Количество секунд на один вопрос:"),
                           ("combo box", "Крупность текста страниц:"),
                           ("check box", "Экранный диктор Orca (нужны наушники)"),
                           ("password text", "Пароль администратора:")]:
            self.assertIsNotNone(find(setup, role, name), name)
        self.close(setup, "Отмена")

        # Registration: both fields by their labels.
        click(find(self.frame, "push button", "Начать"))
        registration = self.dialog("Регистрация пользователя")
        name_field = find(registration, "text", "Имя и фамилия:")
        group_field = find(registration, "text", "Группа:")
        self.assertIsNotNone(name_field)
        self.assertIsNotNone(group_field)
        name_field.queryEditableText().setTextContents("Иванов")
        group_field.queryEditableText().setTextContents("9А")
        self.close(registration, "Ok")

        seen = set()
        for number in range(1, len(QUESTIONS) + 1):
            heading = self.heading()
            question = next((q for q, h in HEADINGS.items() if heading.name.startswith(h)), None)
            self.assertIsNotNone(question, heading.name)
            seen.add(question)
            # Reading starts at the question: it has the focus after every page change.
            wait_for(lambda: "focused" in states(self.heading()), "the focus on the question")
            self.assertIn(("heading", heading.name), self.focus_events)
            answers, role = QUESTIONS[question]
            boxes = [n for n in descendants(self.page()) if n.getRoleName() == role]
            self.assertEqual(sorted(b.name for b in boxes), sorted(answers), question)
            self.read_question(heading)
            # Nothing tells right from wrong during the attempt.
            self.assertFalse(any("checked" in states(b) for b in boxes))
            self.assertIsNone(find(self.page(), "radio button"))
            self.tells_only_what_is_shown(question, answers)
            if "table" in question:
                table = find(self.page(), "table")
                self.assertIsNotNone(table)
            self.assertTrue(any(n.name == f"Вопрос {number} из {len(QUESTIONS)}"
                                for n in descendants(self.frame) if n.getRoleName() == "label"))
            if number == 1:
                self.tick_and_move(boxes)
            if number < len(QUESTIONS):
                do_action(find(self.frame, "push button", "Следующий"), "Press")
                wait_for(lambda: self.heading().name != heading.name, "the next question")
        self.assertEqual(seen, set(QUESTIONS))

        # The kiosk holds the keyboard during the attempt, and a screen reader still hears every
        # key (Qt forwards them to the registry): Orca's own key, and F2 below.
        wait_for(keyboard_held_elsewhere, "the station's keyboard grab")
        key("Insert")
        wait_for(lambda: 0xFF63 in self.keys_heard, "the screen reader's key")  # Insert's symbol

        # The remaining time on request, in a box spoken as an alert; the keys box lists its key.
        key("F2")
        time_box = self.dialog("Время")
        self.assertIn(0xFFBF, self.keys_heard)  # the key symbol of F2
        self.assertEqual(time_box.getRoleName(), "alert")
        self.assertTrue(any(n.name.startswith("Осталось до конца 00:")
                            for n in descendants(time_box)), [n.name for n in descendants(time_box)])
        self.close(time_box, "OK")
        key("F1")
        keys_box = self.dialog("Клавиши")
        self.assertTrue(any("F2" in n.name for n in descendants(keys_box)))
        self.close(keys_box, "OK")

        # The end: the warning is an alert; the result page's review button is named in words.
        click(find(self.frame, "push button", "Закончить"))
        confirm = self.dialog("Завершение тестирования")
        self.assertEqual(confirm.getRoleName(), "alert")
        click(find(confirm, "push button", "Да"))

        def review_button():
            for window in self.app:
                if window is not None and window.name == "Результат" and "showing" in states(window):
                    click(find(window, "push button", "OK"))
            return find(self.page(), "push button", "Просмотреть неправильные ответы")

        review = wait_for(review_button, "the review button")
        do_action(review, "Press")
        self.heading()

    def read_question(self, heading):
        # The question is text a screen reader reviews word by word, not only a name.
        text = heading.queryText()
        self.assertEqual(text.getText(0, -1), heading.name)
        self.assertEqual(text.characterCount, len(heading.name))
        word, start, _ = text.getTextAtOffset(1, pyatspi.TEXT_BOUNDARY_WORD_START)
        self.assertEqual((word.strip(), start), (heading.name.split()[0], 0))

    def tells_only_what_is_shown(self, question, answers):
        # The tree of the running attempt says no more than its page shows: every word of every
        # element is on the page, and no window, shown or hidden, speaks of results.
        shown = shown_words(PAGE_HEADER, question, *answers) | {"Страница"}
        for node in [self.page(), *descendants(self.page())]:
            self.assertLessEqual(exposed_words(node), shown, (node.getRoleName(), node.name))
            if node.getRoleName() != "check box":
                self.assertNotIn("checked", states(node), node.name)
        for node in descendants(self.app):
            said = f"{node.name} {node.description} {readable_text(node)}".lower()
            for word in FORBIDDEN_DURING_ATTEMPT:
                self.assertNotIn(word, said, (node.getRoleName(), node.name))

    def tick_and_move(self, boxes):
        # Ticking through the accessible action: the state changes, the event says so, and the
        # station records the tick (the page drawn again after going away and back shows it).
        first = boxes[0]
        do_action(first, "Toggle")
        wait_for(lambda: "checked" in states(first), "the tick")
        wait_for(lambda: (first.name, 1) in self.state_events, "the tick's event")
        name = first.name
        heading = self.heading().name
        do_action(find(self.frame, "push button", "Следующий"), "Press")
        wait_for(lambda: self.heading().name != heading, "the next question")
        do_action(find(self.frame, "push button", "Предыдущий"), "Press")
        wait_for(lambda: self.heading().name == heading, "the question again")
        ticked = wait_for(lambda: find(self.page(), "check box", name), "the answer again")
        self.assertIn("checked", states(ticked))
        # Tab moves the focus through the answers, and a screen reader is told.
        key("Tab")
        wait_for(lambda: self.focus_events[-1][0] == "check box",
                 "focus on an answer")
        focused = [b for b in descendants(self.page()) if "focused" in states(b)]
        self.assertEqual(len(focused), 1)
        self.assertEqual(focused[0].getRoleName(), "check box")
        key("Down")
        wait_for(lambda: self.focus_events[-1][1] != focused[0].name, "focus on the next answer")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
