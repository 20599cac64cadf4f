"""Runs one page benchmark program (PELORIN_BENCH_TOOL) in a throwaway session with the
local HTTPS test web application and prints its figures."""
import os
import unittest

import harness


class PageBenchmark(unittest.TestCase):
    def test_figures(self):
        lines = os.environ.get("PELORIN_BENCH_USER_DIRS", "")
        user_dirs = dict(line.split("=", 1) for line in lines.split(",") if line)
        with harness.TestEnv(web=True, user_dirs=user_dirs) as env:
            result = env.run([harness.tool(os.environ["PELORIN_BENCH_TOOL"])], timeout=800)
            print(result.stdout)
            self.assertEqual(result.returncode, 0, result.stderr[-3000:])


if __name__ == "__main__":
    harness.main()
