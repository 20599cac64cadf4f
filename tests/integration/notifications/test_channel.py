"""The notification listener commands with a real page channel: runs the channel test
program (a real web view with the page bridge) in a throwaway session with the local
HTTPS test web application."""
import unittest

import harness


class NotificationChannel(unittest.TestCase):
    def test_notification_channel(self):
        with harness.TestEnv(web=True, bus_config=harness.NO_ACTIVATION_BUS_CONFIG) as env:
            result = env.run([harness.tool("notification-channel-test"), "--gtest_color=no"],
                             timeout=180)
            print(result.stdout[-20000:])
            if result.returncode != 0:
                print(result.stderr[-5000:])
            self.assertEqual(result.returncode, 0, "notification channel test failed")


if __name__ == "__main__":
    harness.main()
