"""Runs the menu benchmark in a throwaway session with the local HTTPS test web
application and prints its figures."""
import unittest

import harness


class MenuBenchmark(unittest.TestCase):
    def test_menu_figures(self):
        with harness.TestEnv(web=True) as env:
            result = env.run([harness.tool("menu-bench")], timeout=600)
            print(result.stdout)
            self.assertEqual(result.returncode, 0, result.stderr[-3000:])


if __name__ == "__main__":
    harness.main()
