"""Checks the launchd agent as installed: `cmake --install` of the macos
component into a scratch prefix, then the README's sed step with a sample
home. The result must parse as a property list that launchd can run:
the installed binary as the program, absolute paths only (launchd expands
no "~"), started at load and kept alive.

Usage: plist_test.py <cmake> <build folder> <label>
"""
import os
import plistlib
import subprocess
import sys
import tempfile
import unittest

SAMPLE_HOME = "/Users/staff"


def install_template(build_dir, prefix, label):
    subprocess.run([CMAKE, "--install", build_dir, "--prefix", prefix,
                    "--component", "macos"], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(prefix, "share/kestrand/macos", label + ".plist.in")) as f:
        return f.read()


def path_values(node):
    """Every string of the property list that names a file or folder."""
    if isinstance(node, dict):
        for value in node.values():
            yield from path_values(value)
    elif isinstance(node, list):
        for value in node:
            yield from path_values(value)
    elif isinstance(node, str) and "/" in node:
        yield node


class LaunchdAgentTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        # A prefix with a space: the binary's path must survive it whole.
        self.prefix = os.path.join(self.scratch.name, "opt kestrand")
        self.template = install_template(BUILD_DIR, self.prefix, LABEL)
        made = self.template.replace("@HOME@", SAMPLE_HOME)
        self.agent = plistlib.loads(made.encode())

    def tearDown(self):
        self.scratch.cleanup()

    def test_runs_the_installed_binary_at_load_and_keeps_it_alive(self):
        self.assertEqual(self.agent["Label"], LABEL)
        self.assertEqual(self.agent["ProgramArguments"],
                         [os.path.join(self.prefix, "bin/kestrand")])
        self.assertIs(self.agent["RunAtLoad"], True)
        self.assertIs(self.agent["KeepAlive"], True)

    def test_every_path_is_absolute_and_under_the_user_home(self):
        paths = list(path_values(self.agent))
        self.assertTrue(paths)
        for path in paths:
            self.assertTrue(path.startswith("/"), path)
        logs = SAMPLE_HOME + "/Library/Logs/kestrand"
        self.assertEqual(self.agent["WorkingDirectory"], logs)
        for key in ("StandardOutPath", "StandardErrorPath"):
            self.assertTrue(self.agent[key].startswith(logs + "/"), self.agent[key])
        # The field log's cache folder is found from HOME.
        self.assertEqual(self.agent["EnvironmentVariables"]["HOME"], SAMPLE_HOME)


if __name__ == "__main__":
    CMAKE, BUILD_DIR, LABEL = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1])
