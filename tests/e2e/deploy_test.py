"""Service update and deploy, volumes and NAT, exports and stacks run against the standalone fake."""
import json
import os
import subprocess
import tempfile
import unittest

import yaml

from e2e import SANITIZED, SECRET_QUERY_NAMES, VURN, Hostile, measured, seam_as_vurn
from platform_case import PlatformCase

YAML_VALUES = 440000  # the YAML loader's bound on values


def service(name, ips, **extra):
    return {"name": name, "containerIps": ips, **extra}


PEAR = service("pear", ["10.77.1.2", "10.77.1.3"], image="pear:1", unitType="1U1G",
               stateful=True,
               spec={"autoRestart": "no", "command": ["serve", "--port", "80"],
                     "envs": ["on", "1234"], "stopGraceSec": 5, "workDir": "/srv"},
               metadata=["null", "~", "", "2024-01-31"],
               volumes=[{"name": n, "unitType": "SSD1_10G", "fsType": "ext4", "mountPath": "/" + n}
                        for n in ("cache", "scratch", "tmp")])


def state(aps=(), faults=()):
    return {
        "accounts": [{"id": 1, "name": "kit", "password": "pw",
                      "keys": [{"ak": "KAK", "sk": "KSK", "state": "enabled"}], "managed": []}],
        "apps": [{"uri": "kit.main", "id": 7, "region": "r1", "runMode": "Private",
                  "status": "RUNNING",
                  "keys": [{"ak": "AAK", "sk": "ASK", "state": "enabled"}]}],
        "regions": [{"name": "r1", "desc": "first",
                     "products": {"api": "{self}", "app": "{self}", "gates": "gw.kit.test"}}],
        "stacks": [
            {"name": "default", "services": [service("kiln", ["10.77.2.5"], image="kiln:1",
                                                     natip="203.0.113.9")]},
            {"name": "orchard", "metadata": ["team=fruit"],
             "services": [PEAR, service("apple", ["10.77.1.4"], image="apple:2",
                                        spec={"autoRestart": "always"})]},
            {"name": "Quarry", "services": [service("slate", ["10.77.3.1"], image="slate:1",
                                                    spec={"autoRestart": "always"})]},
        ],
        "aps": list(aps),
        "faults": list(faults),
    }


def port(front, back, *backends, proto="TCP"):
    return {"frontendPort": front, "backendPort": back, "proto": proto,
            "backends": [{"stack": s, "service": n, "weight": w, "actualWeight": 0}
                         for s, n, w in backends]}


ORCHARD_APS = [
    {"type": "PUBLIC_IP", "ip": "203.0.113.9", "provider": "bgp", "bandwidthMbps": 20,
     "ports": [port("8443", "8443", ("orchard", "pear", 25)),
               port("80", "8080", ("orchard", "pear", 25), ("Quarry", "slate", 1)),
               port("443", "443", ("orchard", "apple", 3)),
               port("9000-9010", "9000-9010", ("orchard", "pear", 1))]},
    {"type": "INTERNAL_IP", "ip": "10.77.0.42", "bandwidthMbps": -1, "provider": "",
     "ports": [port("22", "22", ("orchard", "pear", 1))]},
    {"type": "INTERNAL_IP", "ip": "10.77.0.43", "bandwidthMbps": 5, "provider": "",
     "ports": [port("22", "22", ("Quarry", "slate", 1))]},
    {"type": "INTERNAL_IP", "ip": "10.77.0.44", "bandwidthMbps": 0, "provider": "",
     "host": "pear.orchard", "ports": [port("7", "7", ("orchard", "pear", 1))]},
]

# The routes these commands use; each must be hit by the end.
ROUTES = [
    "POST /v3/stacks", "GET /v3/stacks", "GET /v3/stacks/{stack}/export",
    "GET /v3/stacks/{stack}/services/{service}/export",
    "GET /v3/stacks/{stack}/services/{service}/inspect",
    "POST /v3/stacks/{stack}/services/{service}",
    "POST /v3/stacks/{stack}/services/{service}/deploy",
    "POST /v3/stacks/{stack}/services/{service}/volumes/{volume}/extend",
    "DELETE /v3/stacks/{stack}/services/{service}/volumes/{volume}",
    "POST /v3/stacks/{stack}/services/{service}/natip",
    "GET /v3/stacks/{stack}/services/{service}/natip",
    "GET /v3/aps", "POST /v3/aps", "GET /v3/aps/search", "GET /v3/aps/{apid}",
    "POST /v3/aps/{apid}/{port}",
]


class DeployTest(PlatformCase):
    @classmethod
    def tearDownClass(cls):
        hits = {}
        if os.environ.get("VURN") and os.path.exists(cls.coverage):
            with open(cls.coverage) as f:
                for line in f:
                    n, route = line.rstrip("\n").split(" ", 1)
                    hits[route] = hits.get(route, 0) + int(n)
        super().tearDownClass()
        missing = [r for r in ROUTES if not hits.get(r)]
        if os.environ.get("VURN") and missing:
            raise AssertionError("routes never hit: %s" % missing)

    def setUp(self):
        super().setUp()
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()
        super().tearDown()

    def start(self, st=None):
        self.serve(**(st or state()))

    def sent(self, prefix="/v3/"):
        """Stops the fake; the requests under `prefix`, as (method, target, body)."""
        return [(r["method"], r["target"], r["body"]) for r in self.fake.stop()
                if r["target"].startswith(prefix)]

    def writes(self):
        return [(m, t, b) for m, t, b in self.sent() if m != "GET"]

    def run_vurn(self, *args, stdin=b""):
        return self.vurn(*args, env=self.env, stdin=stdin)

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_update(self):
        self.start()
        cases = [
            (["orchard/pear"], 0, "", "",
             {"manualUpdate": False, "metadata": None, "spec": {}, "updateParallelism": 0}),
            (["--stop-grace-sec", "0", "--hosts", "", "orchard/pear"], 0, "", "",
             {"manualUpdate": False, "metadata": None, "spec": {"hosts": []},
              "updateParallelism": 0}),
            (["-m", "orchard/pear"], 0,
             "Attention: this is manual update, you need to run `vurn services deploy [OPTIONS] "
             "orchard/pear` to update, complete or rollback containers.\n", "",
             {"manualUpdate": True, "metadata": None, "spec": {}, "updateParallelism": 0}),
            (["--log-collectors", "folder=/x", "orchard/pear"], 255, "",
             "ERROR bad logCollector field: folder\n", None),
        ]
        for args, status, out, err, _ in cases:
            r = self.run_vurn("services", "update", *args)
            self.assertEqual((r.status, r.out, r.err), (status, out, err), args)
        bodies = [json.loads(b) for _, _, b in self.writes()]
        self.assertEqual(bodies, [c[4] for c in cases if c[4] is not None])

    def test_deploy(self):
        self.start()
        cases = [
            (["--rollback", "orchard/pear"], 0, "update rollbacked\n", "ROLLBACK"),
            (["--complete=false", "orchard/pear"], 0, "update completed\n", "COMPLETE"),
            (["--partial", "012", "orchard/pear"], 0, "10 instances updated to target version\n",
             "PARTIAL 10"),
            (["--partial", "two", "orchard/pear"], 0, "0 instances updated to target version\n",
             "PARTIAL 0"),
        ]
        for args, status, out, _ in cases:
            r = self.run_vurn("services", "deploy", *args)
            self.assertEqual((r.status, r.out, r.err), (status, out, ""), args)
        r = self.run_vurn("services", "deploy", "--partial", "2", "--complete", "orchard/pear")
        self.assertEqual(r.status, 255)
        self.assertIn("deploy service", r.out)
        self.assertEqual(r.err, "ERROR Only one of `--partial`, `--complete`, `--rollback` can "
                                "be provided at once.\n")
        r = self.run_vurn("services", "deploy", "orchard/pear")
        self.assertEqual((r.status, r.err), (255, "ERROR too few arguments\n"))
        r = self.run_vurn("services", "deploy", "a/b/c", "--complete")
        self.assertEqual(r.err, "ERROR fail to deploy service: a/b/c cannot be recognized: "
                                "bad arguments\n")
        self.assertEqual([json.loads(b)["operation"] for _, _, b in self.writes()],
                         [c[3] for c in cases])

    def test_volumes(self):
        self.start()
        r = self.run_vurn("services", "extend-volume", "orchard/pear", "cache=SSD1_40G")
        self.assertEqual((r.status, r.out, r.err), (0, "", ""))
        for bad in ("cache", "a=b=c"):
            r = self.run_vurn("services", "extend-volume", "orchard/pear", bad)
            self.assertEqual(r.err, "ERROR fail to extend volume: %s cannot be recognized: "
                                    "bad arguments\n" % bad)
        r = self.run_vurn("services", "rm-volume", "orchard/pear", "scratch", "tmp",
                          stdin=b"scratch\ntmp\n")
        self.assertEqual((r.status, r.err), (0, ""))
        self.assertEqual(r.out, "type your volume name 'scratch' for confirmation: "
                                "orchard/pear volume scratch removed\n"
                                "type your volume name 'tmp' for confirmation: "
                                "orchard/pear volume tmp removed\n")
        r = self.run_vurn("services", "rm-volume", "orchard/pear", "cache", "tmp",
                          stdin=b"cache\nwrong\n")
        self.assertEqual(r.err, "ERROR fail to remove volume: tmp: confirmation not match\n")
        self.assertEqual(self.writes(), [
            ("POST", "/v3/stacks/orchard/services/pear/volumes/cache/extend",
             '{"unitType":"SSD1_40G"}'),
            ("DELETE", "/v3/stacks/orchard/services/pear/volumes/scratch", ""),
            ("DELETE", "/v3/stacks/orchard/services/pear/volumes/tmp", ""),
            ("DELETE", "/v3/stacks/orchard/services/pear/volumes/cache", ""),
        ])

    def test_nat(self):
        aps = [{"type": "PUBLIC_IP", "ip": "203.0.113.9", "ports": []},
               {"type": "INTERNAL_IP", "ip": "10.77.0.9", "ports": []}]
        self.start(state(aps=aps))
        r = self.run_vurn("services", "set-nat", "orchard/pear", "--ip", "203.0.113.9")
        self.assertEqual((r.status, r.out), (0, "Set NAT IP of service orchard/pear as "
                                                "203.0.113.9\n"))
        r = self.run_vurn("services", "set-nat", "orchard/pear", "--ip", "0.0.0.0")
        self.assertEqual(r.out, "Unset NAT IP of service orchard/pear\n")
        r = self.run_vurn("services", "set-nat", "orchard/pear", "--ip", "10.77.0.9")
        self.assertEqual(r.err, "ERROR Cannot use 10.77.0.9 as NAT IP, not a public IP\n")
        r = self.run_vurn("services", "set-nat", "ghost", "--ip", "203.0.113.9")
        self.assertTrue(r.err.startswith("ERROR Failed to get service  ghost: "), r.err)
        r = self.run_vurn("services", "set-nat", "orchard/pear", "--ip", "1.2.3.4&x=y")
        self.assertTrue(r.err.startswith("ERROR Cannot use 1.2.3.4&x=y as NAT IP: "), r.err)
        r = self.run_vurn("services", "get-nat", "--no-header", "kiln", "orchard/pear")
        self.assertEqual((r.status, r.out.split()), (0, ["default/kiln", "203.0.113.9",
                                                         "orchard/pear", "0.0.0.0"]))
        r = self.run_vurn("services", "get-nat", "kiln", "orchard/ghost")
        self.assertEqual((r.status, r.out), (255, ""))
        self.assertTrue(r.err.startswith("ERROR failed to get NAT IP: "), r.err)
        sent = self.sent()
        self.assertIn(("GET", "/v3/aps/search?ip=1.2.3.4%26x%3Dy", ""), sent)
        self.assertEqual([s for s in sent if s[0] != "GET"], [
            ("POST", "/v3/stacks/orchard/services/pear/natip", '{"natip":"203.0.113.9"}'),
            ("POST", "/v3/stacks/orchard/services/pear/natip", '{"natip":"0.0.0.0"}'),
        ])
        self.assertEqual(len([s for s in sent if s[1].startswith("/v3/aps/search")]), 3)

        self.start(state(aps=aps, faults=[{"method": "GET", "path": "/v3/aps/search",
                                           "status": 404, "error": "no such ap"}]))
        r = self.run_vurn("services", "set-nat", "orchard/pear", "--ip", "203.0.113.9")
        self.assertEqual(r.err, "ERROR Cannot use 203.0.113.9 as NAT IP: no such ap\n")

    def test_service_export(self):
        self.start()
        r = self.run_vurn("services", "export", "orchard/pear")
        self.assertEqual(r.status, 0, r.err)
        keys = [k.value for k, _ in yaml.compose(r.out).value]
        self.assertEqual(keys, ["image", "instance-num", "workdir", "auto-restart", "cmd", "envs",
                                "volumes", "metadata", "stateful", "stop-grace-sec",
                                "unit-type", "update-parallelism"])
        doc = yaml.safe_load(r.out)
        self.assertEqual(doc["auto-restart"], "no")
        self.assertEqual(doc["envs"], ["on", "1234"])
        self.assertEqual(doc["metadata"], ["null", "~", "", "2024-01-31"])
        self.assertEqual((doc["instance-num"], doc["stateful"], doc["stop-grace-sec"]),
                         (2, True, 5))

        new = os.path.join(self.dir.name, "new.yml")
        old = self.write("old.yml", "old content that is longer\n")
        os.chmod(old, 0o640)
        text = r.out
        for path in (new, old):
            r = self.run_vurn("services", "export", "orchard/pear", "-o", path)
            self.assertEqual((r.status, r.out, r.err), (0, "", ""))
            with open(path) as f:
                self.assertEqual(f.read(), text)
        self.assertEqual(os.stat(new).st_mode & 0o777, 0o600)
        self.assertEqual(os.stat(old).st_mode & 0o777, 0o640)
        r = self.run_vurn("services", "export", "orchard/pear", "-o", "/dev/stdout")
        self.assertEqual((r.status, r.out), (0, text))
        r = self.run_vurn("services", "export", "a/b/c")
        self.assertEqual(r.err, "ERROR fail to export service: a/b/c cannot be recognized: "
                                "bad arguments\n")

        # A service whose values the option file carries comes back the same.
        p = os.path.join(self.dir.name, "p.yml")
        self.assertEqual(self.run_vurn("services", "export", "orchard/apple", "-o", p).status, 0)
        r = self.run_vurn("services", "run", "apple2", "-f", p)
        self.assertEqual(r.status, 0, r.err)
        with open(p) as f:
            self.assertEqual(self.run_vurn("services", "export", "apple2").out, f.read())

        st = state()
        st["stacks"][0]["services"].append(service("blank", [], image=""))
        self.start(st)
        r = self.run_vurn("services", "export", "blank", "-o", os.path.join(self.dir.name, "b.yml"))
        self.assertEqual(r.err, "ERROR service spec is invalid\n")
        self.assertFalse(os.path.exists(os.path.join(self.dir.name, "b.yml")))

    def test_stack_export(self):
        self.start(state(aps=ORCHARD_APS))
        r = self.run_vurn("stacks", "export", "orchard")
        self.assertEqual(r.status, 0, r.err)
        doc = yaml.safe_load(r.out)
        self.assertEqual(list(doc), ["metadata", "services", "aps"])
        self.assertEqual(list(doc["services"]), ["apple", "pear"])
        aps = doc["aps"]
        self.assertEqual([a["unit-type"] for a in aps], ["BW_20M", "TRAFFIC", "BW_0M"])
        self.assertEqual(list(aps[0]["ports"]), ["80", "443", "8443"])
        self.assertEqual(aps[0]["ports"]["80"],
                         {"backend-port": 8080, "proto": "TCP",
                          "backends": [{"service": "pear", "weight": 25}]})
        self.assertEqual(aps[2]["host"], "pear.orchard")
        self.assertNotIn("host", aps[1])

        r = self.run_vurn("stacks", "export", "")
        self.assertEqual(r.out, "services:\n  kiln:\n    image: kiln:1\n    instance-num: 1\n"
                                "    auto-restart: on_failure\n    unit-type: 1U1G\n"
                                "    update-parallelism: 1\n")
        with open("/dev/full", "w") as full:
            r = subprocess.run([os.environ["VURN"], "stacks", "export", "orchard"],
                               stdout=full, stderr=subprocess.PIPE, timeout=60,
                               env={"HOME": self.home, "PATH": os.environ.get("PATH", ""),
                                    "HTTPS_PROXY": "http://127.0.0.1:9", **self.env})
        self.assertEqual(r.returncode, 255)
        self.assertTrue(r.stderr.startswith(b"ERROR fail to export service: write standard "
                                            b"output: "), r.stderr)

        # Round trip: export, run under another name, export again.
        o = os.path.join(self.dir.name, "o.yml")
        self.assertEqual(self.run_vurn("stacks", "export", "orchard", "-o", o).status, 0)
        r = self.run_vurn("stacks", "run", "grove", "-f", o)
        self.assertEqual((r.status, r.out, r.err), (0, "", ""))
        with open(o) as f:
            self.assertEqual(self.run_vurn("stacks", "export", "grove").out, f.read())

        nodes = state()
        nodes["stacks"][1]["services"] = [service("node10", [], image="x:1"),
                                          service("node9", [], image="x:1")]
        nodes["aps"] = ORCHARD_APS
        nodes["faults"] = [{"method": "GET", "path": "/v3/aps/42", "nth": 2, "status": 500,
                            "error": "ap store down"}]
        self.start(nodes)
        doc = yaml.safe_load(self.run_vurn("stacks", "export", "orchard").out)
        self.assertEqual(list(doc["services"]), ["node9", "node10"])
        r = self.run_vurn("stacks", "export", "orchard", "-o", o)
        self.assertEqual(r.err, "ERROR fail to export service: ap store down\n")
        with open(o) as f:
            self.assertEqual(yaml.safe_load(f)["services"].keys(), {"apple", "pear"})

    def test_export_to_a_descriptor_of_its_own_writes_where_it_stands(self):
        # -o /dev/stdout redirected by the shell: the export goes where cat's would,
        # and what the line wrote before and after stays.
        self.start(state(aps=ORCHARD_APS))
        for args in ("services export orchard/pear", "stacks export orchard"):
            with self.subTest(args):
                src = os.path.join(self.dir.name, "exported.yml")
                r = self.run_vurn(*args.split(), "-o", src)
                self.assertEqual((r.status, r.err), (0, ""))
                self.assert_writes_as_cat('"$VURN" %s -o /dev/stdout' % args, src, self.dir.name)
                self.assertEqual(sorted(n for n in os.listdir(self.dir.name) if n.startswith(".")), [])

    def test_export_reads_back_every_text(self):
        # Controls a YAML reader refuses raw or folds, then texts that already read back.
        values = ["a\rb", "a\x7fb", "a\x85b", "a\u2028b", "a\u2029b", "a\x01b", "\x1b[0m",
                  "a\x00b", "\x7f", "end\r", "\x08\x0b\x0c", "é\x7f",
                  "on", "1234", "null", "~", "", "2024-01-31", "1:30", "0x10", ".5", "=", "<<",
                  "yes", "No", "a: b", "#x", " lead", "trail ", "two\nlines", "tab\there",
                  "'q'", '"dq"', "-", "[x]", "{y}", "é", "日本", "\U0001f600", "a\\b", "%x",
                  "@x", "`x", "!x", "&a", "*a", "|", ">", "? x", "a #b", "\u00a0", "\ufeff",
                  "\\x7f", "\\L"]
        st = state()
        st["stacks"][1]["services"][1]["spec"]["envs"] = values
        self.start(st)
        for args in (("stacks", "export", "orchard"), ("services", "export", "orchard/apple")):
            r = self.run_vurn(*args)
            self.assertEqual(r.status, 0, r.err)
            doc = yaml.safe_load(r.out)
            envs = doc["services"]["apple"]["envs"] if args[0] == "stacks" else doc["envs"]
            for want, got in zip(values, envs):
                self.assertEqual(got, want, args)
            self.assertEqual(len(envs), len(values), args)

    def test_a_long_refusal_ends_in_one_error_line(self):
        self.start(state(faults=[{"method": "GET", "path": "/v3/stacks", "status": 500,
                                  "error": "a line of a long refusal\n" * 100000}]))
        r = self.run_vurn("stacks")
        self.assertEqual(r.status, 255)
        self.assertEqual(r.err.count("\n"), 1, r.err[:300])
        self.assertTrue(r.err.startswith("ERROR fail to list stacks: {\"error\":\"a line of a long "
                                         "refusal\\n"), r.err[:300])
        self.assertTrue(r.err.endswith("\\na line\u2026 (cut at 64 KiB)\n"), r.err[-300:])
        self.assertLess(len(r.err), 65 * 1024)

    def test_a_key_at_the_cut_of_a_long_refusal_shows_in_no_part(self):
        key = "Zq9Vx2Lm7Tr4Kp"  # the app's secret key, which the store holds
        cut = 64 * 1024
        before = len('{"error":"')  # of the body, before the text
        for name, at in (("straddling the read bound of old", cut + 1 - 6),
                         ("one byte before the cut", cut - len(key) + 1),
                         ("a few bytes before the cut", cut - 4)):
            st = state(faults=[{"method": "GET", "path": "/v3/stacks", "status": 500,
                                "error": "m" * (at - before - 1) + " " + key + " " + "y" * 300}])
            st["apps"][0]["keys"][0]["sk"] = key
            self.start(st)
            for debug in ("", "1"):
                with self.subTest(name, VELKDEBUG=debug):
                    r = self.vurn("stacks", env=dict(self.env, VELKDEBUG=debug))
                    self.assertEqual(r.status, 255)
                    self.assertIn("\u2026 (cut at 64 KiB)\n", r.err[-300:])
                    self.assertNotIn(key[:4], r.err, r.err[-300:])

    def test_stacks_run(self):
        self.start(state(faults=[{"method": "POST", "path": "/v3/aps", "nth": 2, "status": 500,
                                  "error": "ap limit"}]))
        s = self.write("s.yml", """\
services:
  hub:
    image: hub:1
    cmd: sh -c 'echo a b'
    envs: ["REGION={{stack}}", "SELF={{service}}", "PAIR={{stack}}-{{stack}}"]
    colour: red
  bare: {}
aps:
  - type: PUBLIC_IP
    provider: bgp
    unit-type: BW_20M
    ports:
      443:
        backend-port: 8443
        proto: TCP
        backends: [{service: hub, weight: 5}]
      80: {backend-port: 8080, proto: HTTP}
  - type: INTERNAL_IP
    unit-type: TRAFFIC
""")
        r = self.run_vurn("stacks", "run", "grove", "-f", s)
        self.assertEqual((r.status, r.err), (255, "ERROR fail to create ap for stack: ap limit\n"))
        writes = self.writes()
        self.assertEqual([(m, t) for m, t, _ in writes], [
            ("POST", "/v3/stacks"), ("POST", "/v3/aps"), ("POST", "/v3/aps/41/443"),
            ("POST", "/v3/aps/41/80"), ("POST", "/v3/aps")])
        stack = json.loads(writes[0][2])
        hub = stack["services"][0]
        self.assertEqual(hub["spec"]["envs"], ["REGION=grove", "SELF=grove/hub",
                                               "PAIR=grove-grove"])
        self.assertEqual(hub["spec"]["command"], ["sh", "-c", "'echo a b'"])
        self.assertEqual((stack["services"][1]["spec"], stack["services"][1]["instanceNum"]),
                         ({"command": [], "entryPoint": []}, 0))
        self.assertEqual(json.loads(writes[3][2])["backends"], [])
        self.assertEqual(json.loads(writes[2][2])["backends"],
                         [{"stack": "grove", "service": "hub", "weight": 5}])

        self.start(state(faults=[{"method": "POST", "path": "/v3/aps/41/443", "status": 500,
                                  "error": "port taken"}]))
        r = self.run_vurn("stacks", "run", "", "-f", s)
        self.assertEqual(r.err, "ERROR fail to set ap port for stack: port taken\n")
        envs = json.loads(self.writes()[0][2])["services"][0]["spec"]["envs"]
        self.assertEqual(envs[:2], ["REGION=", "SELF=hub"])

        self.start()
        for text, err in [
                ('services:\n  s:\n    cmd: "run (x"\n',
                 "ERROR fail to run stack: bad args 'run (x': block separator not balanced\n"),
                ("services:\n  s:\n    volumes: [name=d]\n",
                 "ERROR fail to run stack: missing volume field: mountPath\n"),
                ("services:\n\ts:\n", "ERROR fail to read stack spec: "),
                ("services:\n  s:\n    instance-num: three\n", "ERROR fail to read stack spec: "),
                ('services:\n  s:\n    instance-num: "3"\n', "ERROR fail to read stack spec: "),
        ]:
            r = self.run_vurn("stacks", "run", "grove", "-f", self.write("bad.yml", text))
            self.assertTrue(r.err.startswith(err), text + r.err)
        r = self.run_vurn("stacks", "run", "grove")
        self.assertTrue(r.err.startswith("ERROR fail to run stack: "), r.err)
        r = self.run_vurn("stacks", "run", "grove", "-f", self.write("empty.yml", "# none\n"))
        self.assertEqual((r.status, r.err), (0, ""))
        self.assertEqual(self.writes(), [
            ("POST", "/v3/stacks", '{"metadata":null,"name":"grove","services":null}')])

    def test_large_yaml_files_are_counted_before_they_are_built(self):
        # Each is refused within 2 CPU-seconds and 6 times its size in memory: the file, and
        # the some 40 bytes the reader's scanner keeps for each plain scalar it has read in
        # block context, up to the bound (17 MB for the million items).
        self.start()
        limit = "document expands to more than %d values" % YAML_VALUES
        items = "x:\n" + "- a\n" * 999990
        cases = (
            ("a million items", items, limit, limit),
            ("five million items", "x:\n" + "- a\n" * 5000000, limit, limit),
            ("two million empty documents", "---\n" * 2000000, limit, None),
            ("half a million documents of an empty mapping", "--- {}\n" * 500000,
             "line 2, column 5: a stack file holds one document", None),
        )
        env = dict(self.env, HOME=self.home, PATH=os.environ.get("PATH", "/usr/bin:/bin"),
                   HTTPS_PROXY="http://127.0.0.1:9")
        # What each command takes for a file of two lines it refuses.
        tiny = self.write("tiny.yml", "--- {}\n--- {}\n")
        base = {c: measured([VURN, c, "run", "grove", "-f", tiny], env)[2]
                for c in ("stacks", "services")}
        for name, text, stack_err, option_err in cases:
            path = self.write("big.yml", text)
            runs = [(("stacks", "run", "grove", "-f", path), stack_err)]
            if option_err:
                runs.append((("services", "run", "web", "-f", path), option_err))
            for args, err in runs:
                with self.subTest(name, command=args[0]):
                    status, out, peak, cpu = measured([VURN, *args], env)
                    self.assertEqual(status, 255, (name, out[:200]))
                    self.assertIn("yaml: " + err, out, name)
                    self.assertNotIn("(aliases)", out, name)
                    # One error (the option file's own wrapping spans lines).
                    self.assertTrue(out.startswith("ERROR "), (name, out[:200]))
                    self.assertEqual(out.count("ERROR"), 1, name)
                    if not SANITIZED:
                        # The sanitizers multiply both: their figures say nothing of ours.
                        self.assertLess(cpu, 2.0, name)
                        self.assertLess(peak - base[args[0]], 6 * len(text), name)
        # A stack file of 100,000 services is within every bound.
        path = self.write("big.yml", "services:\n" + "".join(
            "  s%d: {image: x}\n" % i for i in range(100000)))
        status, out, _, _ = measured([VURN, "stacks", "run", "grove", "-f", path], env)
        self.assertEqual(status, 0, out[:200])

    def test_secret_query_values_of_the_option_files_address_are_blanked(self):
        self.start()
        body = b"image: nginx\n"
        host = Hostile(lambda conn: conn.sendall(
            b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)))
        self.addCleanup(host.close)
        names = SECRET_QUERY_NAMES
        query = "&".join("%s=Zq%02dQz" % (n, i) for i, n in enumerate(names))
        masked = "&".join(n + "=" for n in names)
        # The name's extension comes last, so the file is read.
        for debug in ("1", "verbose"):
            with self.subTest(VELKDEBUG=debug):
                r = self.vurn("services", "run", "web" + debug, "-f",
                              host.url + "/o?" + query + "&x=.yml",
                              env=dict(self.env, VELKDEBUG=debug))
                self.assertEqual(r.status, 0, r.err)
                self.assertIn("decode procedure", r.err)
                self.assertIn("/o?" + masked + "&x=.yml", r.err)
                self.assertNotRegex(r.out + r.err, r"Zq\d\dQz")
                # A refused address is shown blanked too.
                r = self.vurn("services", "run", "web", "-f", host.url + "/o.json?" + query,
                              env=dict(self.env, VELKDEBUG=debug))
                self.assertEqual(r.status, 255)
                self.assertIn("/o.json?" + masked, r.err)
                self.assertNotRegex(r.out + r.err, r"Zq\d\dQz")

    def test_completion(self):
        self.start()
        work = tempfile.TemporaryDirectory()
        self.addCleanup(work.cleanup)
        for name in ("a.yml", "b.yaml", "c.txt"):
            open(os.path.join(work.name, name), "w").close()

        exe = seam_as_vurn(self.home)  # may take longer than the program's 5 s

        def complete(*words):
            # As the completion script calls: the words typed, the index of
            # the word at the cursor (the program's name at 0) and that word.
            proc = subprocess.run([exe, *words, "--generate-bash-completion",
                                   "--generate-bash-completion-index", str(len(words) + 1),
                                   "--generate-bash-completion-cword", ""],
                                  capture_output=True, cwd=work.name, timeout=60,
                                  env={"HOME": self.home, "PATH": os.environ.get("PATH", ""),
                                       "HTTPS_PROXY": "http://127.0.0.1:9",
                                       "VURN_TEST_SUGGESTION_LIMIT_MS": "60000", **self.env})
            return proc.stdout.decode().split()

        self.assertEqual(complete("stacks", "run"), ["default", "orchard", "Quarry"])
        self.assertEqual(sorted(complete("stacks", "run", "grove", "-f")),
                         ["a.yml", "b.yaml"])
        self.assertEqual(complete("services", "export"),
                         ["kiln", "orchard/pear", "orchard/apple", "Quarry/slate"])


if __name__ == "__main__":
    unittest.main()
