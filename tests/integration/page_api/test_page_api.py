"""The page API in a real web view: runs the page API test program (the table of every
function with the mocked bridge, and the object in pages of the shell) in a throwaway
session with the local HTTPS test web application."""
import unittest

import harness


class PageApi(unittest.TestCase):
    def test_page_api_in_the_web_view(self):
        with harness.TestEnv(web=True) as env:
            result = env.run([harness.tool("page-api-test"), "--gtest_color=no"], timeout=240)
            print(result.stdout[-20000:])
            if result.returncode != 0:
                print(result.stderr[-5000:])
            self.assertEqual(result.returncode, 0, "page API tests failed")


if __name__ == "__main__":
    harness.main()
