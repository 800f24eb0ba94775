"""What the tests stand on: scripts/setup against a stand-in dpkg-query and
apt-get (which packages it counts as missing and which libcurl version it
fetches the source of, on a machine whose packages are installed for a second
architecture too; that the services it installs are neither started nor left
enabled), what the install holds and what the README says the program loads, and the runner's
rule that a skip in a CI run fails."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from e2e import LAZY_TLS, NOT_LAZY, SANITIZED, Case, need

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# Answers -W -f=FORMAT NAME[:ARCH]... as dpkg-query does: once per installed
# instance of NAME (only ARCH's when named), the format's fields filled in.
# STUB_PACKAGES has a line per instance: name, architecture, status, version.
DPKG_QUERY = r"""#!/bin/sh
for a; do case $a in -f=*) fmt=${a#-f=} ;; esac; done
status=0
for a; do
  case $a in -*) continue ;; esac
  awk -v fmt="$fmt" -v pkg="$a" '
    BEGIN { name = pkg; if (i = index(pkg, ":")) { name = substr(pkg, 1, i - 1); want = substr(pkg, i + 1) } }
    $1 == name && (want == "" || want == $2) {
      out = fmt
      gsub(/\$\{Architecture\}/, $2, out); gsub(/\$\{db:Status-Abbrev\}/, $3 " ", out)
      gsub(/\$\{Version\}/, $4, out)
      printf "%s", out; found = 1
    }
    END { exit !found }' "$STUB_PACKAGES" || status=1
done
exit $status
"""
# Writes its arguments as one line of STUB_LOG; a source fetch fails. An
# install does what a package's scripts do for each "package unit service"
# line of STUB_SERVICES whose package it names: enables the unit and asks
# invoke-rc.d to start the service.
APT_GET = '''#!/bin/sh
echo "$*" >>"$STUB_LOG"
case " $* " in *" source "*) echo "E: no source here" >&2; exit 1 ;; esac
case " $* " in *" install "*) ;; *) exit 0 ;; esac
[ -f "$STUB_SERVICES" ] || exit 0
while read -r package unit service; do
  case " $* " in *" $package "*) systemctl enable "$unit"; invoke-rc.d "$service" start ;; esac
done <"$STUB_SERVICES"
'''
# Enabled units are the lines of STUB_UNITS; enable and disable are logged.
SYSTEMCTL = '''#!/bin/sh
case $1 in
  list-unit-files) [ ! -f "$STUB_UNITS" ] || sed 's/$/ enabled enabled/' "$STUB_UNITS" ;;
  enable) echo "systemctl $*" >>"$STUB_LOG"; echo "$2" >>"$STUB_UNITS" ;;
  disable)
    echo "systemctl $*" >>"$STUB_LOG"
    shift
    for u; do [ "$u" = --quiet ] || { grep -vx "$u" "$STUB_UNITS" >"$STUB_UNITS.new"; mv "$STUB_UNITS.new" "$STUB_UNITS"; }; done ;;
esac
'''
# Asks the policy, as the real one does, and logs its answer.
INVOKE_RC_D = '''#!/bin/sh
answer=0
[ ! -x "$VURN_POLICY_RC_D" ] || { "$VURN_POLICY_RC_D" "$@"; answer=$?; }
echo "invoke-rc.d $* -> $answer" >>"$STUB_LOG"
'''
STUBS = {
    "dpkg-query": DPKG_QUERY,
    "apt-get": APT_GET,
    "systemctl": SYSTEMCTL,
    "invoke-rc.d": INVOKE_RC_D,
    "dpkg": '#!/bin/sh\n[ "$1" = --print-architecture ] && echo amd64\n',
    "sudo": '#!/bin/sh\nexec "$@"\n',
    "docker": "#!/bin/sh\n",
}
BOTH = {"amd64": "7.88.1-10+deb12u15", "arm64": "7.88.1-10+deb12u15"}


def package_lists():
    """The names of scripts/setup's two lists, read from the script."""
    lists, name = {}, None
    with open(os.path.join(ROOT, "scripts", "setup")) as f:
        for line in f:
            line = line.strip()
            if line.endswith("=(") and not line.startswith("#"):
                name = line[:-2]
                lists[name] = []
            elif line == ")":
                name = None
            elif name:
                lists[name].append(line)
    return lists["packages"], lists["test_packages"]


class SetupTest(Case):
    def setUp(self):
        super().setUp()
        self._tmp = tempfile.TemporaryDirectory()
        self.root = self._tmp.name
        os.makedirs(os.path.join(self.root, "scripts"))
        shutil.copy(os.path.join(ROOT, "scripts", "setup"), os.path.join(self.root, "scripts"))
        self.stubs = os.path.join(self.root, "stubs")
        self.policy = os.path.join(self.root, "policy-rc.d")
        os.makedirs(self.stubs)
        for name, text in STUBS.items():
            path = os.path.join(self.stubs, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)

    def tearDown(self):
        self._tmp.cleanup()
        super().tearDown()

    def setup(self, table, *args, fetched=None):
        """Runs the copy of scripts/setup; returns it and the apt-get calls."""
        with open(os.path.join(self.root, "packages"), "w") as f:
            for name, instances in table.items():
                for arch, version in instances.items():
                    f.write("%s %s ii %s\n" % (name, arch, version))
        if fetched:
            os.makedirs(os.path.join(self.root, ".deps", "curl"), exist_ok=True)
            with open(os.path.join(self.root, ".deps", "curl", ".debian-version"), "w") as f:
                f.write(fetched + "\n")
        log = os.path.join(self.root, "apt.log")
        if os.path.exists(log):
            os.unlink(log)
        env = dict(os.environ, PATH=self.stubs + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
                   STUB_PACKAGES=os.path.join(self.root, "packages"), STUB_LOG=log,
                   STUB_SERVICES=os.path.join(self.root, "services"),
                   STUB_UNITS=os.path.join(self.root, "units"), VURN_POLICY_RC_D=self.policy)
        proc = subprocess.run(["bash", os.path.join(self.root, "scripts", "setup"), *args],
                              capture_output=True, text=True, env=env, timeout=120)
        calls = []
        if os.path.exists(log):
            with open(log) as f:
                calls = f.read().splitlines()
        return proc, calls

    def test_packages_of_two_architectures_read_as_the_machines_own(self):
        build, tests = package_lists()
        every = {p: BOTH for p in build + tests}
        only_foreign = dict(every, cmake={"arm64": "3.25.1-1"})
        for_all = dict(every, **{"ca-certificates": {"all": "20230311"}})
        # name, table, arguments, packages apt-get installs (None: no apt at all)
        cases = [
            ("both architectures installed", every, (), None),
            ("one for every architecture", for_all, (), None),
            ("installed for arm64 alone", only_foreign, (), ["cmake"]),
            ("a test package missing, main's set-up", dict(every, tmux={}), (), None),
            ("a test package missing, the tests' set-up", dict(every, tmux={}), ("--tests",),
             ["tmux"]),
        ]
        for name, table, args, installed in cases:
            with self.subTest(name):
                proc, calls = self.setup(table, *args, fetched="7.88.1-10+deb12u15")
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stderr, "")
                if installed is None:
                    self.assertEqual(calls, [])
                else:
                    self.assertEqual(calls[0], "update -qq")
                    self.assertEqual(calls[1].split()[-len(installed):], installed)
                    self.assertEqual(len(calls[1].split()), 4 + len(installed), calls[1])

    def test_the_source_fetched_is_of_the_machines_own_libcurl(self):
        build, tests = package_lists()
        table = {p: BOTH for p in build + tests}
        table["libcurl4-openssl-dev"] = {"amd64": "7.88.1-10+deb12u15",
                                         "arm64": "7.88.1-10+deb12u14"}
        proc, calls = self.setup(table, fetched="7.88.1-10+deb12u12")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        source = [c for c in calls if " source " in " " + c + " "]
        self.assertEqual(len(source), 1, calls)
        self.assertTrue(source[0].endswith(" source -qq --only-source curl=7.88.1-10+deb12u15"),
                        source[0])
        self.assertIn("E: no source here", proc.stderr)
        self.assertIn("the build keeps the one in .deps/curl", proc.stderr)


    def test_services_installed_are_not_started_and_left_disabled(self):
        build, tests = package_lists()
        table = {p: BOTH for p in build + tests}
        del table["nginx-light"], table["tinyproxy"]
        with open(os.path.join(self.root, "services"), "w") as f:
            f.write("nginx-light nginx.service nginx\ntinyproxy tinyproxy.service tinyproxy\n"
                    "apache2 apache2.service apache2\n")
        # name, the policy-rc.d there was before (None: none)
        cases = [("no policy before", None), ("a policy before", "#!/bin/sh\nexit 0\n")]
        for name, before in cases:
            with self.subTest(name):
                with open(os.path.join(self.root, "units"), "w") as f:
                    f.write("ssh.service\napache2.service\n")
                if before is not None:
                    with open(self.policy, "w") as f:
                        f.write(before)
                    os.chmod(self.policy, 0o755)
                proc, calls = self.setup(table, "--tests", fetched="7.88.1-10+deb12u15")
                self.assertEqual((proc.returncode, proc.stderr), (0, ""))
                self.assertEqual(calls[2:], [
                    "systemctl enable nginx.service", "invoke-rc.d nginx start -> 101",
                    "systemctl enable tinyproxy.service", "invoke-rc.d tinyproxy start -> 101",
                    "systemctl disable --quiet nginx.service tinyproxy.service"])
                with open(os.path.join(self.root, "units")) as f:
                    self.assertEqual(f.read(), "ssh.service\napache2.service\n")
                if before is None:
                    self.assertFalse(os.path.exists(self.policy))
                else:
                    with open(self.policy) as f:
                        self.assertEqual(f.read(), before)
                    os.unlink(self.policy)


class InstallTest(Case):
    def test_the_install_holds_the_notices_and_the_readme_names_what_is_loaded(self):
        # Listed in tests/skips.txt: these trees link other libraries.
        if SANITIZED:
            self.skipTest("the sanitizers' runtimes are linked in the sanitizer tree")
        if not LAZY_TLS:
            self.skipTest(NOT_LAZY)
        build = os.environ.get("VURN_BUILD", "")
        need(build, "VURN_BUILD is not set")
        prefix = os.path.join(self.home, "prefix")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix, "--strip"], check=True,
                       capture_output=True, timeout=120)
        docs = os.path.join(prefix, "share", "doc", "vurn")
        found = sorted(os.path.relpath(os.path.join(d, f), docs)
                       for d, _, files in os.walk(docs) for f in files)
        self.assertEqual(found, ["curl/COPYING", "fmt/copyright", "nlohmann-json/copyright",
                                 "pugixml/copyright", "re2/copyright", "yaml-cpp/copyright"])
        for name in found:
            self.assertGreater(os.path.getsize(os.path.join(docs, name)), 200, name)
        # What the loader links, and the sonames the lazy stubs open.
        dynamic = subprocess.run(["readelf", "-d", os.path.join(prefix, "bin", "vurn")],
                                 capture_output=True, text=True, check=True).stdout
        loaded = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic))
        with open(os.path.join(ROOT, "src", "dynload", "CMakeLists.txt")) as f:
            loaded |= set(re.findall(r"\b(lib\w+\.so\.\d+)=", f.read()))
        with open(os.path.join(ROOT, "README.md")) as f:
            (paragraph,) = [p for p in f.read().split("\n\n") if "dpkg-shlibdeps" in p]
        named = paragraph[:paragraph.index("With the system's libcurl")]
        self.assertEqual(set(re.findall(r"`((?:lib|ld-)[\w.+-]*\.so[.\d]*)`", named)), loaded)


class SkipProbe(Case):
    """Skips only when CiSkipRuleTest runs it."""

    def test_probe(self):
        if os.environ.get("VURN_SKIP_PROBE"):
            self.skipTest("the probe skips")


class CiSkipRuleTest(unittest.TestCase):
    def test_an_unlisted_skip_fails_only_in_ci(self):
        here = os.path.dirname(os.path.abspath(__file__))
        for ci, fails in (("true", True), ("1", True), ("TRUE", True), ("", False), ("0", False),
                          ("false", False)):
            with self.subTest(CI=ci):
                env = dict(os.environ, CI=ci, VURN_SKIP_PROBE="1")
                proc = subprocess.run([sys.executable, "-m", "unittest", "-v",
                                       "harness_test.SkipProbe.test_probe"],
                                      cwd=here, env=env, capture_output=True, text=True,
                                      timeout=120)
                self.assertEqual(proc.returncode != 0, fails, proc.stderr)
                self.assertEqual("tests/skips.txt does not name this test" in proc.stderr, fails,
                                 proc.stderr)

    def test_a_skip_that_ctest_reports_fails_unless_listed(self):
        # ctest calls a test skipped when its output holds the skip pattern,
        # even a failing one's: the run holds its report against the list.
        check = os.path.join(ROOT, "tests", "skips_check.py")
        listed = "InstallTest.BackupInAReadOnlyDirectoryFails"
        case = '<testcase name="%s" classname="%s" status="%s">%s</testcase>'
        skipped = '<skipped message="Skipped"/>'
        for cases, status, named in (
                ([("A.Runs", "run", "")], 0, []),
                ([(listed, "notrun", skipped)], 0, []),
                ([("A.Runs", "run", ""), ("A.FailsQuotingASkip", "notrun", skipped),
                  (listed, "notrun", skipped)], 1, ["A.FailsQuotingASkip"])):
            with self.subTest(cases=cases), tempfile.TemporaryDirectory() as d:
                report = os.path.join(d, "ctest.xml")
                with open(report, "w") as f:
                    f.write('<?xml version="1.0" encoding="UTF-8"?><testsuite name="t">%s'
                            '</testsuite>' % "".join(case % (n, n, s, body)
                                                     for n, s, body in cases))
                proc = subprocess.run([sys.executable, check, report], capture_output=True,
                                      text=True, timeout=60)
                self.assertEqual(proc.returncode, status, proc.stderr)
                self.assertEqual(re.findall(r"ctest skipped (\S+),", proc.stderr), named)
