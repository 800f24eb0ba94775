"""Ports, ranges, ratios, settings, custom domains and health of access points, end to end."""
import json

from platform_case import PlatformCase

CART = [{"stack": "shop", "service": "cart", "weight": 10000}]
STATE = {
    "accounts": [{"id": 1, "name": "kit", "password": "pw",
                  "keys": [{"ak": "KAK", "sk": "KSK", "state": "enabled"}], "managed": []}],
    "apps": [{"uri": "kit.main", "id": 7, "region": "r1", "runMode": "Private",
              "status": "RUNNING", "keys": [{"ak": "AAK", "sk": "ASK", "state": "enabled"}]}],
    "regions": [{"name": "r1", "desc": "first",
                 "products": {"api": "{self}", "app": "{self}", "gates": "gw.kit.test"}}],
    "stacks": [{"name": "shop", "services": [{"name": "cart",
                                              "containerIps": ["10.77.1.2", "10.77.1.3"]}]},
               {"name": "default", "services": [{"name": "front",
                                                 "containerIps": ["10.77.2.5"]}]}],
    "apNextId": 44,
    "apProviders": ["aurora", "borealis"],
    "apHealth": {"10.77.1.3.cart.shop": "unhealthy"},
    "aps": [
        {"apid": 41, "type": "INTERNAL_IP", "ip": "10.77.0.41",
         "ports": [{"frontendPort": "80", "backendPort": "8080", "proto": "TCP", "backends": CART},
                   {"frontendPort": "81", "backendPort": "81", "proto": "TCP"},
                   {"frontendPort": "8000-8100", "backendPort": "8000-8100", "proto": "TCP"}]},
        {"apid": 42, "type": "DOMAIN", "domain": "d42",
         "ports": [{"frontendPort": "80", "backendPort": "80", "proto": "HTTP",
                    "backends": [{"stack": "default", "service": "front", "weight": 10000}]}]},
        {"apid": 43, "type": "PUBLIC_IP", "ip": "203.0.113.43", "provider": "aurora"},
    ],
}

# Every route these commands call; each must be hit by the tests below.
ROUTES = [
    "GET /v3/aps/search", "GET /v3/aps/providers", "GET /v3/aps/{apid}", "POST /v3/aps/{apid}",
    "POST /v3/aps/{apid}/publish", "POST /v3/aps/{apid}/unpublish",
    "POST /v3/aps/{apid}/portrange/{from}/{to}", "DELETE /v3/aps/{apid}/portrange/{from}/{to}",
    "POST /v3/aps/{apid}/{port}", "DELETE /v3/aps/{apid}/{port}",
    "GET /v3/aps/{apid}/{port}/healthcheck", "POST /v3/aps/{apid}/{port}/setcontainer",
]


class Aps2Test(PlatformCase):
    def setUp(self):
        super().setUp()
        self.serve(**STATE)
        self.mark = 0

    def stop(self):
        """Stops the fake once; its requests after the login, as (method, target, body)."""
        return [(r["method"], r["target"], r["body"]) for r in self.fake.stop()
                if r["target"].startswith("/v3/aps")]

    def run_vurn(self, *args, stdin=b""):
        return self.vurn(*args, env=self.env, stdin=stdin)

    def ok(self, *args, stdin=b""):
        r = self.run_vurn(*args, stdin=stdin)
        self.assertEqual(r.status, 0, r.err)
        return r.out

    def fails(self, error, *args, stdin=b""):
        r = self.run_vurn(*args, stdin=stdin)
        self.assertEqual((r.status, r.err), (255, "ERROR " + error + "\n"), args)
        return r.out

    def test_port_ranges(self):
        out = self.ok("maps", "set-port-range", "41:9000-9100,9200,9300-9400", "-b", "shop/cart@7")
        self.assertEqual(out, "Successfully set listening on ports 9000 to 9100 of 41\n"
                              "Successfully set listening on ports 9200 to 9200 of 41\n"
                              "Successfully set listening on ports 9300 to 9400 of 41\n")
        listing = self.ok("maps")
        for cell in ("9000-9100=>shop/cart:9000-9100", "9200=>shop/cart:9200",
                     "9300-9400=>shop/cart:9300-9400"):
            self.assertIn(cell, listing)
        self.ok("maps", "set-port-range", "10.77.0.41:9600-9700,9800")
        out = self.fails("Invalid port specification: abc", "maps", "set-port-range", "41:9500,abc")
        self.assertEqual(out, "Successfully set listening on ports 9500 to 9500 of 41\n")
        self.assertIn(",9500(TCP)", self.ok("maps"))
        for entry in ("9600-9600", "9700-9650", "1-2-3"):
            self.fails("Invalid port range specification: " + entry,
                       "maps", "set-port-range", "41:" + entry)
        for arg in ("41", "41:80:90"):
            self.fails("Invalid format of AP port range specification: " + arg,
                       "maps", "set-port-range", arg)
        for arg in ("d42.gw.kit.test:9000-9100", "shop/cart:9000"):
            self.fails("Invalid access point entry format or bad type", "maps", "set-port-range", arg)
        self.fails("Bad format of weight specification x",
                   "maps", "set-port-range", "41:9900", "-b", "cart@x")

        reqs = self.stop()
        self.assertEqual([t for _, t, _ in reqs if "d42" in t or "cart" in t], [],
                         "refused before any call")
        writes = [r for r in reqs if r[0] == "POST"]
        cart7 = [{"stack": "shop", "service": "cart", "weight": 7}]
        self.assertEqual([(m, t, json.loads(b)) for m, t, b in writes[:5]], [
            ("POST", "/v3/aps/41/portrange/9000/9100",
             {"proto": "", "sessionTimeoutSec": 0, "backends": cart7}),
            ("POST", "/v3/aps/41/9200",
             {"proto": "", "backendPort": 0, "sessionTimeoutSec": 0, "proxyOptions": None,
              "healthCheck": None, "backends": cart7}),
            ("POST", "/v3/aps/41/portrange/9300/9400",
             {"proto": "", "sessionTimeoutSec": 0, "backends": cart7}),
            ("POST", "/v3/aps/41/portrange/9600/9700",
             {"proto": "", "sessionTimeoutSec": 0, "backends": None}),
            ("POST", "/v3/aps/41/9800",
             {"proto": "", "backendPort": 0, "sessionTimeoutSec": 0, "proxyOptions": None,
              "healthCheck": None, "backends": []}),
        ])
        self.assertEqual(writes[5][1], "/v3/aps/41/9500")
        self.assertEqual(len(writes), 6, "the bad weight is found before any port is set")

    def test_releasing_ports(self):
        r = self.run_vurn("maps", "release-port", "41:80", "41:81", stdin=b"n\ny\n")
        self.assertEqual((r.status, r.out), (0, "Confirm to stop listening on 41:80? [Y/n]"
                                                "Confirm to stop listening on 41:81? [Y/n]"
                                                "Stopped listening on 41:81\n"))
        self.assertEqual(self.ok("maps", "release-port", "d42.gw.kit.test", stdin=b"\n"),
                         "Confirm to stop listening on d42.gw.kit.test? [Y/n]"
                         "Stopped listening on d42.gw.kit.test:80\n")
        self.ok("maps", "set-port", "42:80", "-b", "front")
        out = self.ok("maps", "release-port", "42:80", stdin=b"yes\nY\n")
        self.assertEqual(out.count("Confirm"), 2)
        self.ok("maps", "set-port", "42:80", "-b", "front")
        out = self.fails("No answer before the end of input; ports not released: 41:80",
                         "maps", "release-port", "41:80")
        self.assertEqual(out, "Confirm to stop listening on 41:80? [Y/n]")
        out = self.fails("No answer before the end of input; ports not released: "
                         "41:80, d42.gw.kit.test", "maps", "release-port", "41:80",
                         "d42.gw.kit.test", stdin=b"maybe\n")
        self.assertEqual(out.count("Confirm"), 2)
        for port in ("8050", "8000"):
            out = self.fails("Failed to release port of network access point 41:%s, 41 does not "
                             "listen on %s" % (port, port), "maps", "release-port", "41:" + port,
                             stdin=b"y\n")
            self.assertEqual(out, "")
        self.fails("Port number cannot be empty", "maps", "release-port", "41")
        self.fails("Invalid port number: 0", "maps", "release-port", "41:0")
        self.fails("Invalid port number: 65536", "maps", "release-port", "41:65536")
        self.fails("Bad format of listening port: 41:80:90", "maps", "release-port", "41:80:90")
        self.ok("maps", "bind-domain", "42", "x%d.example")
        self.assertEqual(self.ok("maps", "release-port", "x%d.example", stdin=b"n\n"),
                         "Confirm to stop listening on x%d.example? [Y/n]")

        ask = "Confirm to stop listening on ports 41:8000-8100? [Y/n]"
        self.assertEqual(self.ok("maps", "release-port-range", "41:8000-8100", stdin=b"n\n"), ask)
        self.fails("No answer before the end of input; ports not released: 41:8000-8100",
                   "maps", "release-port-range", "41:8000-8100")
        self.assertEqual(self.ok("maps", "release-port-range", "41:8000-8100", stdin=b"y\n"),
                         ask + "Successfully stopped listening on ports 8000 to 8100 of 41\n")
        self.assertNotIn("8000-8100", self.ok("maps"))
        for arg in ("80", "90-80", "80-80"):
            self.fails("Invalid port range specification: " + arg,
                       "maps", "release-port-range", "41:" + arg)
        self.fails("Invalid access point entry format or bad type",
                   "maps", "release-port-range", "d42.gw.kit.test:8000-8100")
        self.fails("Invalid port range specification: 90-80",
                   "maps", "release-port-range", "d42.gw.kit.test:90-80")

        deletes = [(m, t) for m, t, _ in self.stop() if m == "DELETE"]
        self.assertEqual(deletes, [("DELETE", "/v3/aps/41/81"), ("DELETE", "/v3/aps/42/80"),
                                   ("DELETE", "/v3/aps/42/80"),
                                   ("DELETE", "/v3/aps/41/portrange/8000/8100")])

    def test_ratios_settings_and_domains(self):
        self.assertEqual(self.ok("maps", "set-weight-ratio", "41:80",
                                 "10.77.1.2=0.5,10.77.1.3=1e-3,10.77.1.3=2"),
                         "Successfully set container options for 41:80\n")
        port = json.loads(self.ok("maps", "inspect", "41"))["ports"][0]
        self.assertEqual(port["containerOptions"], [{"ip": "10.77.1.2", "ratio": 0.5},
                                                    {"ip": "10.77.1.3", "ratio": 0.001},
                                                    {"ip": "10.77.1.3", "ratio": 2}])
        self.assertEqual(self.ok("maps", "set-weight-ratio", "41:80", "--clear"),
                         "Successfully cleared container options for 41:80\n")
        self.fails("Container options cannot be empty, use --clear to clear container options",
                   "maps", "set-weight-ratio", "41:80")
        self.fails('Bad format of ratio specification: abc: parsing "abc": invalid syntax',
                   "maps", "set-weight-ratio", "41:80", "10.77.1.2=0.5,10.77.1.3=abc")
        self.ok("maps", "set-weight-ratio", "d42.gw.kit.test", "10.77.2.5=1")
        self.assertTrue(self.run_vurn("maps", "set-weight-ratio", "41:99", "a=1").err.startswith(
            "ERROR Failed to set container options : "))

        self.assertEqual(self.ok("maps", "update", "43", "--unit-type", "bw_10m", "--title", "edge",
                                 "--uid-whitelist", "17,19"),
                         "Desciption of 43 successfully updated\n")
        self.assertRegex(self.ok("maps", "-a"), r"43 +edge +203\.0\.113\.43 +PUBLIC_IP\(aurora\) +BW_10M")
        self.ok("maps", "update", "43", "--uid-blacklist", "")
        self.fails("Invalid network access point entry", "maps", "update", "shop/cart")
        self.assertTrue(self.run_vurn("maps", "update", "nope.example").err.startswith(
            "ERROR Failed to get network access point: "))
        completion = self.ok("maps", "update", "--unit-type", "BW_1", "--generate-bash-completion",
                             "--generate-bash-completion-index", "4",
                             "--generate-bash-completion-cword", "BW_1")
        self.assertEqual(completion.split(), ["BW_1M", "BW_10M", "BW_100M"])

        self.assertEqual(self.ok("maps", "bind-domain", "d42.gw.kit.test", "shop.example.org"),
                         "Add user domain shop.example.org to d42.gw.kit.test successfully.\n")
        self.assertRegex(self.ok("maps", "-d"), r"d42\.gw\.kit\.test .*shop\.example\.org")
        self.assertEqual(self.ok("maps", "unbind-domain", "d42.gw.kit.test", "shop.example.org"),
                         "Remove user domain shop.example.org from d42.gw.kit.test successfully.\n")
        self.assertNotIn("shop.example.org", self.ok("maps", "-d"))
        self.fails("Invalid network access point entry 10.88.0.1",
                   "maps", "bind-domain", "10.88.0.1", "x.example")
        r = self.run_vurn("maps", "bind-domain", "42")
        self.assertEqual((r.status, r.err), (255, "ERROR fail to parse args: too few arguments\n"))

        reqs = self.stop()
        bodies = [json.loads(b) for m, t, b in reqs if m == "POST" and t.endswith("/setcontainer")]
        self.assertEqual(bodies[:2], [[{"ip": "10.77.1.2", "ratio": 0.5},
                                       {"ip": "10.77.1.3", "ratio": 0.001},
                                       {"ip": "10.77.1.3", "ratio": 2}], []])
        updates = [json.loads(b) for m, t, b in reqs if (m, t) == ("POST", "/v3/aps/43")]
        self.assertEqual(updates, [
            {"unitType": "BW_10M", "host": "", "title": "edge", "bandwidthMbps": 0,
             "requireAuth": "", "uidWhiteList": ["17", "19"], "uidBlackList": None},
            {"unitType": "", "host": "", "title": "", "bandwidthMbps": 0, "requireAuth": "",
             "uidWhiteList": None, "uidBlackList": []}])
        self.assertEqual([t for m, t, _ in reqs if m == "POST" and "publish" in t],
                         ["/v3/aps/42/publish", "/v3/aps/42/unpublish"])

    def test_health_and_providers(self):
        out = self.ok("maps", "health-check", "41", "43")
        lines = out.splitlines()
        self.assertEqual(lines[0], "AP 43 does not listen on any port")
        self.assertEqual([l.split() for l in lines[1:]], [
            ["AP:PORT", "SERVICE", "CONTAINER", "STATUS"],
            ["41:80", "shop/cart", "10.77.1.2", "healthy"],
            ["41:80", "shop/cart", "10.77.1.3", "unhealthy"]])
        self.assertEqual(self.ok("maps", "health-check", "41", "--no-header").splitlines()[0].split(),
                         ["41:80", "shop/cart", "10.77.1.2", "healthy"])
        self.assertEqual(self.ok("maps", "health-check"), "")
        self.fails("Bad format of AP port - 41:80:1", "maps", "health-check", "41:80:1")
        self.fails("Failed to get network access point, cannot get AP entry",
                   "maps", "health-check", "shop/cart")
        self.run_vurn("maps", "health-check", "41:8080")
        self.run_vurn("maps", "health-check", "41:../../x")
        self.assertEqual(self.ok("maps", "ip-providers").split(), ["PROVIDER", "aurora", "borealis"])
        r = self.run_vurn("maps", "ip-providers", "x")
        self.assertEqual((r.status, r.err), (255, "ERROR too many arguments\n"))

        checks = [t for m, t, _ in self.stop() if t.endswith("/healthcheck")]
        self.assertEqual(checks, ["/v3/aps/41/80/healthcheck", "/v3/aps/41/81/healthcheck",
                                  "/v3/aps/41/80/healthcheck", "/v3/aps/41/81/healthcheck",
                                  "/v3/aps/41/8080/healthcheck",
                                  "/v3/aps/41/..%2F..%2Fx/healthcheck"])

    def test_z_every_route_was_hit(self):
        """Runs last (by name): the coverage of the runs before it."""
        self.stop()
        self.assert_routes_hit(ROUTES)
