"""What the tests of the scripts under scripts/ share: a script loaded as a
module, and throw-away trees of files to run it on."""

import importlib.machinery
import importlib.util
import os
import subprocess
import tempfile

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")


def script_path(name):
    return os.path.join(SCRIPTS, name)


def load_script(name):
    """The script scripts/<name> as a module."""
    module_name = name.replace("-", "_")
    loader = importlib.machinery.SourceFileLoader(module_name, script_path(name))
    spec = importlib.util.spec_from_loader(module_name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


class Tree:
    """A throw-away tree of the given files ({path: text}), a git tree unless told."""

    def __init__(self, files, git=True):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        if git:
            subprocess.run(["git", "init", "-q", self.root], check=True)
        for path, text in files.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as fh:
                fh.write(text)

    def __del__(self):
        self.dir.cleanup()
