#!/usr/bin/env python3
"""tools/check-layers on a copy of the tree with includes planted against the table.

usage: check_layers_test.py SOURCE BUILD
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, BUILD = sys.argv[1], sys.argv[2]
CHECK = os.path.join(SOURCE, 'tools', 'check-layers')

# (file, include, why it breaks the table)
PLANTS = [
    ('document/doc/doc_snap.cpp', '../../views/slicer_view.h', 'a view in the document'),
    ('image/base_image.cpp', '../document/cell.h', 'the document model in the image model'),
    ('app/htmldlg/dlg_ex_html.cpp', '../../panels/cell_navigator.h', 'a panel in the HTML dialog'),
]


def copy_tree(dest):
    def ignore(folder, names):
        if os.path.realpath(folder) == os.path.realpath(SOURCE):
            return [n for n in names if n in ('.git', 'tests', 'Testing') or n.startswith('build')]
        return []
    shutil.copytree(SOURCE, dest, ignore=ignore, symlinks=True)


def plant(root, rel, include):
    """Puts the include after the file's last include; returns its line number."""
    path = os.path.join(root, rel)
    lines = pathlib.Path(path).read_text(encoding='utf-8').split('\n')
    last = max(i for i, l in enumerate(lines) if l.startswith('#include'))
    lines.insert(last + 1, f'#include "{include}"')
    pathlib.Path(path).write_text('\n'.join(lines), encoding='utf-8')
    return last + 2


def run(root):
    return subprocess.run([sys.executable, CHECK, '--source', root, '--build', BUILD],
                          capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = os.path.join(cls.tmp.name, 'tree')
        copy_tree(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_the_tree_keeps_to_the_table(self):
        r = run(self.root)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_each_planted_include_is_named_by_file_and_line(self):
        for rel, include, why in PLANTS:
            with self.subTest(why):
                path = os.path.join(self.root, rel)
                kept = pathlib.Path(path).read_text(encoding='utf-8')
                try:
                    line = plant(self.root, rel, include)
                    r = run(self.root)
                    self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                    self.assertEqual(r.stdout.splitlines(),
                                     [f'{rel}:{line}: includes "{include}" '
                                      f'({os.path.normpath(os.path.join(os.path.dirname(rel), include))}), '
                                      'which the layer table does not allow here'])
                finally:
                    pathlib.Path(path).write_text(kept, encoding='utf-8')

    def test_a_row_naming_a_row_above_it_is_refused(self):
        path = os.path.join(self.root, 'docs', 'architecture.md')
        kept = pathlib.Path(path).read_text(encoding='utf-8')
        try:
            broken = kept.replace('| `platform/widgets/` | `qlmplatform_widgets` (shared; Qt Widgets) | `platform/core/` |',
                                  '| `platform/widgets/` | `qlmplatform_widgets` (shared; Qt Widgets) | `views/` |')
            self.assertNotEqual(broken, kept)
            pathlib.Path(path).write_text(broken, encoding='utf-8')
            r = run(self.root)
            self.assertEqual(r.returncode, 2)
            self.assertIn('row 2 names `views/`, which is not below it', r.stderr)
        finally:
            pathlib.Path(path).write_text(kept, encoding='utf-8')


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
