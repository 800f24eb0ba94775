"""Access point commands against the standalone fake, logged in through login."""
import json

from platform_case import PlatformCase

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
}


class ApsTest(PlatformCase):
    def setUp(self):
        super().setUp()
        self.serve(**STATE)

    def run_vurn(self, *args, stdin=b""):
        return self.vurn(*args, env=self.env, stdin=stdin)

    def test_create_list_change_and_remove(self):
        r = self.run_vurn("maps", "create", "internal_ip", "--title", "cart <a&b>", "-p",
                          "listen=8080,backendPort=80,backends=shop/cart@5|front")
        self.assertEqual((r.status, r.out),
                         (0, "Created internal ip 10.77.0.41:8080 => shop/cart:80,front:80 on TCP\n"))
        r = self.run_vurn("maps", "create", "domain", "-p", "backends=front")
        self.assertEqual(r.out, "Created domain d42.gw.kit.test:80 => front:80 on HTTP\n")
        r = self.run_vurn("maps", "-a")
        self.assertEqual(r.status, 0, r.err)
        self.assertRegex(r.out, r"41 +cart <a&b> +10\.77\.0\.41 +INTERNAL_IP +"
                                r"8080=>shop/cart:80\|front:80\(TCP\) +-")
        self.assertRegex(r.out, r"42 +<untitled> +d42\.gw\.kit\.test +DOMAIN +TRAFFIC +"
                                r"80=>front:80\(HTTP\)")
        r = self.run_vurn("maps", "inspect", "41")
        self.assertIn('"title": "cart \\u003ca\\u0026b\\u003e"', r.out)
        self.assertIsInstance(json.loads(r.out), dict)
        r = self.run_vurn("maps", "inspect", "41", "d42.gw.kit.test", "41")
        self.assertEqual([ap["apid"] for ap in json.loads(r.out)], [41, 42, 41])

        r = self.run_vurn("maps", "set-port", "41:8080", "--proto", "http", "-b", "front@3")
        self.assertEqual((r.status, r.out), (0, "41:8080 successfully updated\n"))
        self.assertIn("8080=>front:80(http)", self.run_vurn("maps").out)
        r = self.run_vurn("maps", "set-port", "41:abc")
        self.assertEqual((r.status, r.err), (255, "ERROR Bad port number specification - abc\n"))

        r = self.run_vurn("services", "expose", "shop/cart:80")
        self.assertEqual(r.out, "Set internal access point 10.77.0.43:80 (cart.shop:80)"
                                "=>shop/cart:80 on TCP\n")
        self.assertEqual(self.run_vurn("services", "expose", "shop/cart:80").out, r.out)
        r = self.run_vurn("services", "unexpose", "shop/cart:80")
        self.assertEqual((r.status, r.out), (0, ""))
        self.assertNotIn("shop/cart", self.run_vurn("maps").out)

        r = self.run_vurn("maps", "rm", "41", "d42.gw.kit.test",
                          stdin=b"41\nd42.gw.kit.test\n")
        self.assertEqual(r.status, 0, r.err)
        r = self.run_vurn("maps", "rm", "43", stdin=b"wrong\n")
        self.assertEqual(r.err, "ERROR fail to delete network access point: "
                                "confirmation not match\n")
        listing = self.run_vurn("maps", "--no-header").out
        self.assertEqual([line.split()[0] for line in listing.splitlines()], ["43"])
