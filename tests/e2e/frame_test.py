import os

from e2e import SANITIZED, VURN, Case


class FrameTest(Case):
    def test_application_help(self):
        for args in ([], ["help"], ["nosuch"]):
            r = self.vurn(*args)
            self.assertEqual(r.status, 0, args)
            self.assertEqual(r.err, "", args)
            self.assertTrue(r.out.startswith(
                "\nUSAGE:\n    vurn <command> [subcommand] [arguments...] [OPTIONS]\n\nVERSION:\n"
                "    BETA 0.5.6 (Build: 141, Commit: "), r.out)
            self.assertNotIn("    jobs", r.out)
            self.assertTrue(r.out.endswith("GLOBAL OPTIONS:\n    -h, --help  show help text\n\n"))

    def test_version_option_is_a_usage_error(self):
        r = self.vurn("--version")
        self.assertEqual(r.status, 255)
        self.assertTrue(r.out.startswith("Incorrect Usage.\n\n\nUSAGE:\n"))
        self.assertEqual(r.err.splitlines(), ["ERROR flag provided but not defined: -version"])

    def test_services_with_a_wrong_word(self):
        r = self.vurn("services", "extra")
        self.assertEqual(r.status, 255)
        self.assertTrue(r.out.startswith("\nUSAGE:\n    vurn services [OPTIONS]\n"))
        self.assertEqual(r.err, "ERROR too many arguments\n")

    def test_version_under_a_link(self):
        link = os.path.join(self.home, "vk")
        os.symlink(VURN, link)
        for args in (["version"], ["--", "version"]):
            r = self.vurn(*args, exe=link)
            self.assertEqual(r.status, 0)
            self.assertRegex(r.out, r"^vk version BETA 0\.5\.6 \(Build: 141, Commit: \S+, "
                                    r"Build Time: '\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d'\)\n$")

    def test_the_debug_log_names_the_libcurl_inside(self):
        plain = self.vurn("version")
        r = self.vurn("version", env={"VELKDEBUG": "1"})
        self.assertEqual((r.status, r.out), (0, plain.out))
        build = "own" if os.environ.get("VURN_OWN_CURL") == "1" else "system"
        lines = [line for line in r.err.splitlines() if "libcurl" in line]
        self.assertEqual(len(lines), 1, r.err)
        self.assertRegex(lines[0], r'level=debug msg="?libcurl"? version="?\d+\.\d+\.\d+"? build="?%s"?$'
                         % build)

    def test_error_records_name_files_from_the_checkout(self):
        # Error records and debug information name files from the checkout's root, so
        # two checkouts at different paths build the same text.
        r = self.vurn("services", env={"VELKDEBUG": "1"})
        self.assertIn('\\"File\\": \\"src/cli/vurn/frame/', r.err)

    def test_no_folder_of_the_build_machine_in_the_program(self):
        if SANITIZED:
            self.skipTest("AddressSanitizer keeps each unit's whole path in its records of globals")
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        folders = {os.path.realpath(p) for p in (root, os.path.join(root, ".deps", "curl"),
                                                 os.environ.get("VURN_BUILD") or root)}
        with open(VURN, "rb") as f:
            data = f.read()
        for folder in folders:
            self.assertFalse(folder.encode() + b"/" in data, folder)

    def test_nobody_logged_in(self):
        for args in (["services"], ["jobs"], ["images"], ["apps"]):
            r = self.vurn(*args)
            self.assertEqual((r.status, r.out, r.err), (255, "", "ERROR user not login\n"), args)
        zarvo = os.path.join(self.home, ".zarvo")
        self.assertEqual(os.stat(zarvo).st_mode & 0o777, 0o700)
        store = os.path.join(zarvo, "vurn.json")
        self.assertEqual(os.stat(store).st_mode & 0o777, 0o600)
        import json
        with open(store) as f:
            text = f.read()
        data = json.loads(text)
        self.assertEqual(len(data["Signature"]), 54)
        self.assertFalse(text.endswith("\n"))

    def test_hidden_jobs_dispatches(self):
        r = self.vurn("jobs", "-h")
        self.assertEqual(r.status, 0)
        self.assertTrue(r.out.startswith("\nUSAGE:\n    vurn jobs [OPTIONS]\n"))

    def test_a_closed_output_is_not_fatal(self):
        # The reader is gone before the first write: the program must not die
        # of SIGPIPE, and ends quietly with status 0; a prompt whose answer it
        # would wait for fails instead, and nothing is done.
        import subprocess
        cases = [
            ("a listing", ["--help"], b"", 0, ""),
            ("a prompt", ["login", "--ak", "AK"], b"SK\n", 255,
             "ERROR write standard output: Broken pipe\n"),
        ]
        for name, args, stdin, status, err in cases:
            with self.subTest(name):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    proc = subprocess.run([VURN, *args], stdout=write_end, stderr=subprocess.PIPE,
                                          input=stdin, env={"HOME": self.home}, timeout=60)
                finally:
                    os.close(write_end)
                self.assertEqual((proc.returncode, proc.stderr.decode()), (status, err), name)
        store = os.path.join(self.home, ".zarvo", "vurn.json")
        if os.path.exists(store):
            with open(store) as f:
                self.assertNotIn('"AK"', f.read(), "no login stored")
