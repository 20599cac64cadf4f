"""The start-up scripts of the real program, in the order the program registers them:
its first page (tests/web/pages/bridge/startup_scripts.html) looks, before any script of
its own has run, at what each start-up script left behind, and in which order."""
import json
import unittest

import harness

PAGE = "/bridge/startup_scripts.html"
WAIT = 90.0


class StartupScripts(unittest.TestCase):
    def test_each_script_finds_what_the_ones_before_it_made(self):
        with harness.TestEnv(web=True) as env:
            env.web.set_root(PAGE)
            app = env.start([harness.program()])
            try:
                report = env.web.wait_for_report({"event": "startup-scripts"}, timeout=WAIT)
            except harness.HarnessError as e:
                self.fail(f"{e}\nprogram running: {app.running()}\n"
                          f"--- program stderr\n{app.stderr[-3000:]}")
            view = report["data"]["view"]
            print(json.dumps(view, indent=1))
            # Each object's own properties come in the order they were added, so the
            # order of the names is the order of the scripts that added them.
            self.assertEqual(view["window"], [
                "ipc",                                          # 1 message-handler shim
                "isShell", "__SHELL_INTERNALS__",               # 2 bridge root
                "__internal_unstable_listeners_function_id__",  # 5 core: event dispatcher
                "__SHELL_EVENT_PLUGIN_INTERNALS__",             # 6 the event set's script
                "__SHELL__",                                    # 7 page API, core
            ])
            # The later scripts hang their members on the object the root made.
            self.assertEqual(view["internals"], [
                "plugins",                                      # 2 bridge root
                "postMessage",                                  # 3 transport
                "metadata",                                     # 4 metadata
                "__SHELL_PATTERN__", "ipc", "convertFileSrc",   # 5 core bridge script
                "transformCallback", "unregisterCallback", "runCallback", "callbacks",
                "invoke",
            ])
            self.assertEqual(view["plugins"], ["path"])         # 6 the path set's script
            frozen_member = {"writable": False, "enumerable": True, "configurable": False,
                             "type": "function"}
            self.assertEqual(view["postMessage"], frozen_member)
            self.assertEqual(view["invoke"], frozen_member)
            self.assertEqual(view["metadata"], {"currentWindow": {"label": "main"},
                                                "currentWebview": {"windowLabel": "main",
                                                                   "label": "main"}})
            # 6 the notification script replaced the engine's Notification with one that
            # calls the shell.
            self.assertEqual(view["notification"]["requestPermission"], "function")
            self.assertTrue(view["notification"]["shells"], view["notification"])
            # 7 the page API: the core script's twelve namespaces, then the four plug-in
            # scripts in their stored order, each finding __SHELL__ already there.
            self.assertEqual(view["shell"], [
                "app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray",
                "webview", "viewWindow", "window",
                "autostart", "deepLink", "notification", "opener",
            ])
            self.assertEqual(view["autostart"], {"writable": False, "enumerable": False,
                                                 "configurable": False, "type": "object"})
            self.assertTrue(app.running())


if __name__ == "__main__":
    harness.main()
