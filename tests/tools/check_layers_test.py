#!/usr/bin/env python3
"""The layer check on small trees: it passes a sound tree and fails an upward
include and a ring of sibling modules of one layer."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import check_layers  # noqa: E402


class CheckLayersTest(unittest.TestCase):
    def tree(self, files):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = pathlib.Path(folder.name)
        for path, includes in files.items():
            target = root / "src" / path
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text("".join(f'#include "{name}"\n' for name in includes) + "#include <vector>\n")
        return root

    def test_sound_tree_passes(self):
        root = self.tree({
            "base/result.h": [],
            "platform/process.h": ["base/result.h"],
            "core/log/log.h": ["platform/process.h"],
            "core/store/store.cpp": ["core/log/log.h", "core/store/store.h", "core/missing.h"],
            "core/store/store.h": [],
            "commands/files/files.cpp": ["core/store/store.h"],
            "lib/gtk/window.cpp": ["commands/files/files.h", "lib/app.h"],
            "lib/app.h": [],
            "commands/files/files.h": [],
            "main.cpp": ["lib/app.h"],
        })
        self.assertEqual(check_layers.check(root), [])

    def test_upward_include_fails(self):
        root = self.tree({
            "core/log/log.cpp": ["lib/gtk/window.h"],
            "lib/gtk/window.h": [],
            "platform/file.cpp": ["core/log/log.h"],
            "core/log/log.h": [],
        })
        self.assertEqual(check_layers.check(root), [
            "src/core/log/log.cpp: includes lib/gtk/window.h (lib/gtk is above core/log)",
            "src/platform/file.cpp: includes core/log/log.h (core/log is above platform)",
        ])

    def test_ring_of_sibling_modules_fails(self):
        root = self.tree({
            "agent/a/a.cpp": ["agent/b/b.h"],
            "agent/a/a.h": [],
            "agent/b/b.h": ["agent/c/c.h"],
            "agent/c/c.cpp": ["agent/a/a.h", "agent/c/c.h"],
            "agent/c/c.h": [],
            "agent/d/d.cpp": ["agent/a/a.h"],  # depends on the ring but is not part of it
        })
        faults = check_layers.check(root)
        self.assertEqual(len(faults), 1)
        self.assertTrue(faults[0].startswith("cycle between agent/a, agent/b, agent/c: "), faults[0])
        self.assertNotIn("agent/d", faults[0])

    def test_folder_without_a_layer_fails(self):
        root = self.tree({"extras/tool.cpp": []})
        self.assertEqual(check_layers.check(root), ["src/extras/tool.cpp: folder extras has no layer in RANKS"])


if __name__ == "__main__":
    unittest.main()
