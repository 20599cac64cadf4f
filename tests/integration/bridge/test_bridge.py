"""The page bridge end to end: runs the bridge's test program (a real web view with the
bridge installed) in a throwaway session with the local HTTPS test web application."""
import unittest

import harness


class PageBridge(unittest.TestCase):
    def test_bridge_end_to_end(self):
        with harness.TestEnv(web=True) as env:
            result = env.run([harness.tool("bridge-e2e-test"), "--gtest_color=no"], timeout=240)
            print(result.stdout[-20000:])
            if result.returncode != 0:
                print(result.stderr[-5000:])
            self.assertEqual(result.returncode, 0, "bridge end-to-end tests failed")


if __name__ == "__main__":
    harness.main()
