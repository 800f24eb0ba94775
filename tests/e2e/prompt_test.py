"""The unechoed prompts of login at a real terminal, and the completion script in real shells."""
import fcntl
import os
import pty
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import termios
import time

from e2e import Case, VURN, need
from login_test import FAKE, KITE, Fake


class Terminal:
    """One program on a pseudo-terminal; what it wrote is kept as the transcript."""

    def __init__(self, args, env):
        self.master, slave = pty.openpty()
        self.slave_name = os.ttyname(slave)
        self.proc = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=slave, env=env,
                                     preexec_fn=self.control)
        os.close(slave)
        self.transcript = b""

    @staticmethod
    def control():
        """In the child: a session of its own with the terminal as its controlling one, so
        that Ctrl-C reaches it as SIGINT."""
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    def wait_for(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while text.encode() not in self.transcript:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %r in %r" % (text, self.transcript))
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    self.transcript += os.read(self.master, 4096)
                except OSError:
                    break

    def type(self, text):
        os.write(self.master, text.encode())

    def finish(self):
        status = self.proc.wait(timeout=20)
        # With the program gone nothing holds the terminal: once its output
        # is read, the next read fails.
        try:
            while select.select([self.master], [], [], 20)[0]:
                chunk = os.read(self.master, 4096)
                if not chunk:
                    break
                self.transcript += chunk
        except OSError:
            pass
        return status

    def echo_on(self):
        """Whether the terminal echoes, as `stty -a` on it says."""
        # Not as our controlling terminal: a test run that leads a session of
        # its own would take the terminal, and its hang-up when the program ends.
        tty = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            out = subprocess.run(["stty", "-a"], stdin=tty, capture_output=True, text=True).stdout
        finally:
            os.close(tty)
        return " echo " in " " + out.replace("\n", " ") + " "

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)


class PromptTest(Case):
    def setUp(self):
        super().setUp()
        need(os.path.exists(FAKE), "no fake-platform in VURN_BUILD")
        self.fake = Fake(KITE)
        self.addCleanup(self.fake.cleanup)

    def run_at_terminal(self, *args):
        env = {"HOME": self.home, "PATH": os.environ.get("PATH", ""), "TERM": "xterm",
               "VELKAPPHOST": self.fake.url, "VELKACCOUNTHOST": self.fake.url}
        t = Terminal([VURN, *args], env)
        self.addCleanup(t.close)
        return t

    def test_password_and_secret_key_are_not_echoed(self):
        cases = [
            (("login", "-a", "x", "--apps-switch-to", "blue"), ["kite\n"], "password: ", "p w&=7"),
            (("login", "--ak", "KAK", "--apps-switch-to", "blue"), [], "secret key: ", "KSK"),
        ]
        for args, before, prompt, secret in cases:
            t = self.run_at_terminal(*args)
            for answer in before:
                t.wait_for(":")
                t.type(answer)
            t.wait_for(prompt)
            t.type(secret + "\n")
            self.assertEqual(t.finish(), 0, t.transcript)
            self.assertNotIn(secret.encode(), t.transcript)
            self.assertIn((prompt + "\r\nlogin as `kite.blue`").encode(), t.transcript)
            self.assertTrue(t.echo_on(), args)

    def test_signals_at_the_password_prompt_restore_echo(self):
        for name, send in (("Ctrl-C", lambda t: t.type("\x03")),
                           ("SIGTERM", lambda t: t.proc.send_signal(signal.SIGTERM)),
                           ("SIGHUP", lambda t: t.proc.send_signal(signal.SIGHUP))):
            t = self.run_at_terminal("login", "-a", "x")
            t.wait_for("ZARVO account: ")
            t.type("kite\n")
            t.wait_for("password: ")
            # Echo goes off before the prompt shows, so the signal meets it off.
            self.assertFalse(t.echo_on(), name)
            send(t)
            status = t.finish()
            expected = {"Ctrl-C": signal.SIGINT, "SIGTERM": signal.SIGTERM,
                        "SIGHUP": signal.SIGHUP}[name]
            self.assertEqual(status, -expected, name)
            self.assertTrue(t.echo_on(), name)


class CompletionScriptTest(Case):
    def setUp(self):
        super().setUp()
        self.bin = tempfile.mkdtemp(prefix="vurn-env-e2e-")
        self.addCleanup(shutil.rmtree, self.bin, True)

    def shell(self, script, shell="bash", path=None):
        args = [shell, "--norc", "--noprofile", "-c", script] if shell == "bash" else \
            [shell, "-f", "-c", script]
        env = {"HOME": self.home, "PATH": (path or self.bin) + ":/usr/bin:/bin"}
        return subprocess.run(args, capture_output=True, text=True, env=env, cwd=self.home,
                              timeout=60)

    def link(self, name):
        os.symlink(VURN, os.path.join(self.bin, name))

    def test_registration_under_the_name_as_invoked(self):
        self.link("vurn")
        self.link("v z")
        r = self.shell('eval "$(vurn env)"; complete -p vurn')
        self.assertEqual(r.stdout, "complete -F _vurn_bash_autocomplete vurn\n", r.stderr)
        r = self.shell('eval "$(\'v z\' env)"; complete -p \'v z\'')
        self.assertEqual(r.stdout, "complete -F _vurn_bash_autocomplete 'v z'\n", r.stderr)

    def stub_receives_words_literally(self, shell):
        script = subprocess.run([VURN, "env"] + (["--zsh"] if shell == "zsh" else []),
                                capture_output=True, text=True, check=True).stdout
        log = os.path.join(self.home, "args")
        # The program typed answers, not the one of the same name on PATH.
        for where, name in [(self.home, "args"), (self.bin, "wrong")]:
            with open(os.path.join(where, "vurn"), "w") as f:
                f.write('#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a" >> %s; done\n'
                        % os.path.join(self.home, name))
            os.chmod(os.path.join(where, "vurn"), 0o755)
        for program in ["./vurn", "~/vurn", os.path.join(self.home, "vurn"), "vurn"]:
            if os.path.exists(log):
                os.remove(log)
            words = [program, "$(touch pwned)", "`touch pwned2`", "'", ""]
            setup = "\n".join([
                script,
                "COMP_WORDS=(%s)" % " ".join(shlex.quote(w) for w in words),
                "COMP_CWORD=4",
                "_vurn_bash_autocomplete",
            ])
            if shell == "zsh":
                setup = "setopt ksharrays\n" + setup
            r = self.shell(setup, shell=shell)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertFalse(os.path.exists(os.path.join(self.home, "pwned")))
            self.assertFalse(os.path.exists(os.path.join(self.home, "pwned2")))
            if program == "vurn":
                log = os.path.join(self.home, "wrong")
            self.assertTrue(os.path.exists(log), (program, r.stderr))
            with open(log) as f:
                got = f.read().split("\n")[:-1]
            self.assertEqual(got, words[1:4] + ["--generate-bash-completion",
                                                "--generate-bash-completion-index", "4",
                                                "--generate-bash-completion-cword", ""], program)

    def test_typed_words_are_never_run(self):
        self.stub_receives_words_literally("bash")

    def test_under_zsh(self):
        need(shutil.which("zsh"), "zsh is not installed (scripts/setup installs it)")
        r = subprocess.run([VURN, "env", "--zsh"], capture_output=True, text=True)
        self.assertTrue(r.stdout.startswith("autoload -U compinit && compinit\n"
                                            "autoload -U bashcompinit && bashcompinit\n"))
        self.stub_receives_words_literally("zsh")

    def tmux(self, shell):
        """`shell` in a tmux session of its own in the empty home (so that no file name also
        begins with a word); returns a sender of keys and a reader that waits until the screen
        shows a text."""
        need(shutil.which("tmux"), "tmux is not installed")
        self.link("vurn")
        env = dict(os.environ, HOME=self.home, PATH=self.bin + ":/usr/bin:/bin")
        env.pop("EDITOR", None)
        env.pop("VISUAL", None)
        # A server of each test's own: one named for the process was still
        # going down from the test before when the next asked it for a session.
        tmux = ["tmux", "-S", os.path.join(self.bin, "tmux")]
        subprocess.run(tmux + ["new-session", "-d", "-x", "120", "-y", "20", "-c", self.home,
                               shell], env=env, check=True)
        self.addCleanup(subprocess.run, tmux + ["kill-server"], capture_output=True)

        def send(*keys):
            subprocess.run(tmux + ["send-keys", *keys], check=True)

        def screen_once(text):
            """The screen once it shows `text` (or `text` holds for it), or after 20 s."""
            shows = text if callable(text) else lambda screen: text in screen
            screen = ""
            for _ in range(200):  # a loaded machine may take seconds
                time.sleep(0.1)
                screen = subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True,
                                        text=True).stdout
                if shows(screen):
                    break
            return screen
        return send, screen_once

    def test_tab_completes_a_command_in_bash(self):
        send, screen_once = self.tmux("bash --norc --noprofile")
        send('eval "$(vurn env)"; echo READY""-OK', "Enter")
        self.assertIn("READY-OK", screen_once("READY-OK"))
        send("vurn ap", "Tab")
        self.assertIn("vurn apps", screen_once("vurn apps"))

    def test_tab_puts_only_names_into_the_line_in_zsh(self):
        need(shutil.which("zsh"), "zsh is not installed (scripts/setup installs it)")
        send, screen_once = self.tmux("zsh -f")
        send("PS1='$ '; eval \"$(vurn env --zsh)\"; echo READY\"\"-OK", "Enter")
        self.assertIn("READY-OK", screen_once("READY-OK"))

        def prompt_line(screen):
            lines = [l.rstrip() for l in screen.splitlines() if l.startswith("$ vurn ")]
            return lines[-1] if lines else ""

        # The first Tab takes the common part, the second lists, the third
        # puts one of the list into the line.
        send("vurn services exp", "Tab")
        self.assertEqual(prompt_line(screen_once("$ vurn services expo")),
                         "$ vurn services expo")
        send("Tab")
        screen = screen_once("expose")
        listed = screen[screen.index("$ vurn services expo"):].splitlines()[1:]
        self.assertEqual(sorted(w for l in listed for w in l.split()), ["export", "expose"],
                         screen)
        send("Tab")
        screen = screen_once(lambda screen: prompt_line(screen) != "$ vurn services expo")
        self.assertIn(prompt_line(screen), ["$ vurn services export", "$ vurn services expose"])

        send("C-c")
        send("vurn stacks run --fr", "Tab")
        self.assertEqual(prompt_line(screen_once("$ vurn stacks run --from-file")),
                         "$ vurn stacks run --from-file")

    def test_a_failed_write_is_an_error_and_a_closed_pipe_is_not(self):
        env = {"HOME": self.home, "PATH": "/usr/bin:/bin"}
        with open("/dev/full", "wb") as full:
            r = subprocess.run([VURN, "env"], stdout=full, stderr=subprocess.PIPE, env=env)
        self.assertEqual((r.returncode, r.stderr),
                         (255, b"ERROR write standard output: No space left on device\n"))
        read_end, write_end = os.pipe()
        os.close(read_end)
        r = subprocess.run([VURN, "env"], stdout=write_end, stderr=subprocess.PIPE, env=env)
        os.close(write_end)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
