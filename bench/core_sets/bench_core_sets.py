"""Runs the path and image command benchmark in a throwaway session with the local HTTPS
test web application and prints its figures."""
import unittest

import harness


class CoreSetsBenchmark(unittest.TestCase):
    def test_path_and_image_round_trips(self):
        with harness.TestEnv(web=True, user_dirs={"DOWNLOAD": "$HOME/Downloads"}) as env:
            result = env.run([harness.tool("core-sets-bench")], timeout=800)
            print(result.stdout)
            self.assertEqual(result.returncode, 0, result.stderr[-3000:])


if __name__ == "__main__":
    harness.main()
