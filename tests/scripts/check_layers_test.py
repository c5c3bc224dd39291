#!/usr/bin/env python3
"""The include checker on small trees: what it lets through and what it names, file and line."""

import importlib.util
import os
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check-layers.py")
module_spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(check_layers)

TABLE = """\
common
store     common
exam      store
viewer    store
platform  common
qt platform
window exam/ui/Main.cpp viewer/ui/View.h
"""

# A tree that keeps every rule: a window opens a window of another folder through its line.
CLEAN = {
    "src/common/Text.h": "",
    "src/store/Base.h": '#include "common/Text.h"\n#include <string>\n',
    "src/exam/Engine.h": '#include "store/Base.h"\n',
    "src/exam/ui/Main.cpp": '#include "exam/Engine.h"\n#include "platform/Box.h"\n'
    '#include "viewer/ui/View.h"\n#include <QWidget>\n',
    "src/viewer/ui/View.h": '#include "store/Base.h"\n#include "common/Text.h"\n',
    "src/platform/Box.h": '#include "common/Text.h"\n#include <QMessageBox>\n',
    "tools/tool.cpp": "",
}


class CheckLayersTest(unittest.TestCase):
    def findings(self, changes, table=TABLE):
        files = {**CLEAN, **changes}
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                if text is None:
                    continue
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                    out.write(text)
            with open(os.path.join(root, "layers.txt"), "w", encoding="utf-8") as out:
                out.write(table + "tools common\n")
            return check_layers.check(root, os.path.join(root, "layers.txt"))

    def test_a_tree_that_keeps_the_table_passes(self):
        self.assertEqual(self.findings({}), [])

    def test_each_broken_rule_is_named_with_file_and_line(self):
        cases = [
            ("an arrow up",
             {"src/store/Base.h": '#include "common/Text.h"\n#include "exam/Engine.h"\n'},
             'src/store/Base.h:2: store may not include "exam/Engine.h"'),
            ("a core folder reaching for Qt", {"src/exam/Engine.h": "\n#include <QString>\n"},
             "src/exam/Engine.h:2: the core folder exam includes Qt"),
            ("a core folder reaching for its own window",
             {"src/exam/Engine.h": '#include "exam/ui/Main.cpp"\n'},
             'src/exam/Engine.h:1: the core folder exam includes "exam/ui/Main.cpp"'),
            ("a window of another folder without its line",
             {"src/viewer/ui/View.h": '#include "exam/ui/Main.cpp"\n'},
             'src/viewer/ui/View.h:1: viewer/ui may not include "exam/ui/Main.cpp"'),
            ("a header that is not there", {"src/exam/Engine.h": '#include "store/Gone.h"\n'},
             'src/exam/Engine.h:1: "store/Gone.h" is no file of src/'),
            ("a folder the table lacks", {"src/extra/New.h": ""},
             "src/extra/New.h:1: the folder extra is not in layers.txt"),
            ("a window line whose include went away", {"src/exam/ui/Main.cpp": ""},
             "no longer includes viewer/ui/View.h"),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                findings = self.findings(changes)
                self.assertTrue(any(expected in finding for finding in findings), findings)

    def test_a_circle_through_window_lines_is_named(self):
        # Each include has its line, but the two folders now lean on each other.
        table = TABLE + "window viewer/ui/View.h exam/ui/Main.cpp\n"
        view = '#include "store/Base.h"\n#include "exam/ui/Main.cpp"\n'
        findings = self.findings({"src/viewer/ui/View.h": view}, table)
        self.assertEqual(len(findings), 1, findings)
        self.assertIn("exam -> viewer (src/exam/ui/Main.cpp:3)", findings[0])
        self.assertIn("viewer -> exam (src/viewer/ui/View.h:2)", findings[0])

    def test_a_table_that_leads_back_is_refused(self):
        findings = self.findings({}, TABLE.replace("store     common", "store     common exam"))
        self.assertTrue(any("lead back" in finding for finding in findings), findings)


if __name__ == "__main__":
    unittest.main()
