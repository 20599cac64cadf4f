"""The page bridge end to end: runs one of the bridge's test programs (a real web view
with the bridge installed; PELORIN_BRIDGE_TEST_TOOL names it, bridge-e2e-test when
unset) in a throwaway session with the local HTTPS test web application."""
import os
import unittest

import harness


class PageBridge(unittest.TestCase):
    def test_bridge_end_to_end(self):
        program = harness.tool(os.environ.get("PELORIN_BRIDGE_TEST_TOOL", "bridge-e2e-test"))
        with harness.TestEnv(web=True) as env:
            result = env.run([program, "--gtest_color=no"], timeout=240)
            print(result.stdout[-20000:])
            if result.returncode != 0:
                print(result.stderr[-5000:])
            self.assertEqual(result.returncode, 0, "bridge end-to-end tests failed")


if __name__ == "__main__":
    harness.main()
