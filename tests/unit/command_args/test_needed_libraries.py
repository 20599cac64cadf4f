"""The command-argument readers build and test without the GUI toolkit: the programs
that test them need neither GTK nor the web engine. A program of the command sets,
which does link them, shows that the check sees them where they are."""
import os
import re
import subprocess
import unittest

GUI = re.compile(r"lib(gtk|gdk|webkit2gtk|javascriptcoregtk|soup)-")


def needed(path):
    out = subprocess.run(["readelf", "-d", str(path)], capture_output=True, text=True,
                         check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


class NeededLibraries(unittest.TestCase):
    def test_the_argument_tests_need_no_gtk_and_no_web_engine(self):
        programs = os.environ["PELORIN_COMMAND_ARGS_PROGRAMS"].split(":")
        self.assertTrue(all(programs), programs)  # every listed program was found
        for program in programs:
            with self.subTest(program=os.path.basename(program)):
                direct = needed(program)
                # Every program of the build needs the C++ library at least.
                self.assertTrue(any(n.startswith("libstdc++") for n in direct), direct)
                self.assertEqual([n for n in direct if GUI.match(n)], [], direct)

    def test_a_command_set_program_is_seen_to_need_gtk(self):
        direct = needed(os.environ["PELORIN_COMMAND_SET_PROGRAM"])
        self.assertTrue(any(n.startswith("libgtk-3") for n in direct), direct)


if __name__ == "__main__":
    unittest.main()
