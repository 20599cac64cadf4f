"""Menus and trays end to end: runs the menu test program (a real web view with the
page bridge and the program's own tray) in a throwaway session with the local HTTPS
test web application, Xvfb and a private session bus; the cases that need a window
manager (minimized windows, keyboard walks as on a desktop) run once more under openbox."""
import unittest

import harness
import x11

WITH_WINDOW_MANAGER = "MenusWithWindowManager.*"


class MenusEndToEnd(unittest.TestCase):
    def run_group(self, env, group):
        result = env.run([harness.tool("menu-e2e-test"), "--gtest_color=no",
                          f"--gtest_filter={group}"], timeout=540)
        print(result.stdout[-30000:])
        if result.returncode != 0:
            print(result.stderr[-5000:])
        self.assertEqual(result.returncode, 0, f"menu end-to-end tests {group} failed")
        self.assertNotIn("[  PASSED  ] 0 tests", result.stdout)

    def test_menus_end_to_end(self):
        with harness.TestEnv(web=True) as env:
            self.run_group(env, "-" + WITH_WINDOW_MANAGER)

    def test_menus_with_a_window_manager(self):
        with harness.TestEnv(web=True) as env:
            x11.start_openbox(env)
            self.run_group(env, WITH_WINDOW_MANAGER)


if __name__ == "__main__":
    harness.main()
