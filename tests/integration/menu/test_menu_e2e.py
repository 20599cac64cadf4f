"""Menus and trays end to end: runs the menu test program (a real web view with the
page bridge and the program's own tray) in a throwaway session with the local HTTPS
test web application, Xvfb and a private session bus."""
import unittest

import harness


class MenusEndToEnd(unittest.TestCase):
    def test_menus_end_to_end(self):
        with harness.TestEnv(web=True) as env:
            result = env.run([harness.tool("menu-e2e-test"), "--gtest_color=no"], timeout=540)
            print(result.stdout[-30000:])
            if result.returncode != 0:
                print(result.stderr[-5000:])
            self.assertEqual(result.returncode, 0, "menu end-to-end tests failed")


if __name__ == "__main__":
    harness.main()
