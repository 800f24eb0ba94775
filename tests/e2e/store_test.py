"""The configuration store under hostile files, through the real program."""
import json
import os
import stat
import time

from e2e import Case, need

NOBODY = 65534
NOT_LOGGED_IN = (255, "", "ERROR user not login\n")


def reset_told(path):
    return (255, "", "ERROR user not login\n%s could not be decoded and was reset (its old text "
                     "is kept in %s.bak).\n" % (path, path))


class StoreTest(Case):
    def store(self, name="vurn.json"):
        zarvo = os.path.join(self.home, ".zarvo")
        os.makedirs(zarvo, mode=0o700, exist_ok=True)
        return os.path.join(zarvo, name)

    def services(self, env=None):
        start = time.monotonic()
        r = self.vurn("services", env=env)
        self.assertLess(time.monotonic() - start, 20, "the command must not hang")
        return r

    def test_deeply_nested_store_is_reset(self):
        path = self.store()
        deep = '{"Extra":' + "[" * 300000 + "]" * 300000 + "}"
        with open(path, "w") as f:
            f.write(deep)
        r = self.services()
        self.assertEqual((r.status, r.out, r.err), reset_told(path))
        with open(path) as f:
            self.assertEqual(json.load(f)["ConfigVersion"], 4)
        with open(path + ".bak") as f:
            self.assertEqual(f.read(), deep)

    def test_a_reset_store_is_told_once_and_only_when_undecodable(self):
        host = "https://user:s3cretpw@127.0.0.1:9"
        path = self.store("vurn-user:s3cretpw@127.0.0.1:9.json")
        masked = path.replace("s3cretpw", "xxxxx")
        for name, text in (("not JSON", "{"), ("a value of the wrong kind", '{"RootApps": 7}')):
            with open(path, "w") as f:
                f.write(text)
            # A completion request resets it without a word.
            r = self.vurn("apps", "rm", "--generate-bash-completion", env={"VELKAPPHOST": host})
            self.assertNotIn("reset", r.err, name)
            with open(path) as f:
                self.assertEqual(json.load(f)["ConfigVersion"], 4, name + ": completion reads it")
            # Its copy kept, the next reset would keep its own in .bak.1.
            os.remove(path + ".bak")
            with open(path, "w") as f:
                f.write(text)
            r = self.services(env={"VELKAPPHOST": host})
            self.assertEqual((r.status, r.out, r.err), reset_told(masked), name)
            r = self.services(env={"VELKAPPHOST": host})
            self.assertEqual((r.status, r.out, r.err), NOT_LOGGED_IN, name + ": told once")
        # A store sealed under another machine's key is reset without a word,
        # as after every reboot where the key is the boot id.
        with open(path, "w") as f:
            json.dump({"ConfigVersion": 4, "Signature": "c2VhbGVk"}, f)
        r = self.services(env={"VELKAPPHOST": host})
        self.assertEqual((r.status, r.out, r.err), NOT_LOGGED_IN)

    def test_special_files_at_the_store_path_fail_at_once(self):
        path = self.store()
        for name, make in (("fifo", lambda: os.mkfifo(path, 0o600)),
                           ("device", lambda: os.symlink("/dev/zero", path)),
                           ("directory", lambda: os.mkdir(path, 0o700))):
            make()
            r = self.services(env={"VELKDEBUG": "1"})
            self.assertEqual(r.status, 255, name)
            self.assertEqual(r.out, "", name)
            self.assertIn("\nERROR user not login\n", r.err, name)
            # The reason is in the debug log, not hidden behind "user not login".
            self.assertIn("fail to read config", r.err, name)
            self.assertIn("not a regular file", r.err, name)
            if name == "directory":
                os.rmdir(path)
            else:
                os.unlink(path)

    def test_a_store_of_a_250_byte_name_is_saved_with_nothing_beside_it(self):
        # The app host is part of the store's name; a new file named after the store, beside
        # it, would pass the folder's 255-byte limit.
        host = ".".join(["a" * 60] * 3 + ["a" * 57])
        path = self.store("vurn-%s.json" % host)
        self.assertEqual(len(os.path.basename(path)), 250)
        with open(path, "w") as f:
            f.write("not json")
        r = self.services(env={"VELKAPPHOST": "https://" + host})
        self.assertEqual((r.status, r.out, r.err), reset_told(path))
        with open(path) as f:
            self.assertEqual(json.load(f)["ConfigVersion"], 4)
        with open(path + ".bak") as f:
            self.assertEqual(f.read(), "not json")
        name = os.path.basename(path)
        self.assertEqual(sorted(os.listdir(os.path.dirname(path))), [name, name + ".bak"])

    def test_no_password_of_an_app_host_is_shown(self):
        host = "https://user:s3cretpw@127.0.0.1:9"
        r = self.services(env={"VELKDEBUG": "1", "VELKAPPHOST": host})
        self.assertEqual(r.status, 255)
        self.assertNotIn("s3cretpw", r.out + r.err)
        self.assertIn("user:xxxxx@127.0.0.1:9", r.err, "the Environment entry")
        # The store's name keeps the host text.
        self.assertTrue(os.path.exists(self.store("vurn-user:s3cretpw@127.0.0.1:9.json")))

    def test_root_keeps_the_owner_and_mode_of_a_users_store(self):
        need(os.geteuid() == 0, "saving another user's store needs root")
        path = self.store()
        with open(path, "w") as f:
            f.write("not json")
        os.chmod(path, 0o640)
        for p in (self.home, os.path.dirname(path), path):
            os.chown(p, NOBODY, NOBODY)
        r = self.services()
        self.assertEqual((r.status, r.out, r.err), reset_told(path))
        st = os.stat(path)
        self.assertEqual((st.st_uid, st.st_gid), (NOBODY, NOBODY))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o640)
        with open(path) as f:
            self.assertEqual(json.load(f)["ConfigVersion"], 4)
