"""Alert commands against the standalone fake, logged in through login."""
import json

from platform_case import PlatformCase

STATE = {
    "accounts": [{"id": 1, "name": "kit", "password": "pw",
                  "keys": [{"ak": "KAK", "sk": "KSK", "state": "enabled"}], "managed": []}],
    "apps": [{"uri": "kit.main", "id": 7, "region": "r1", "runMode": "Private",
              "status": "RUNNING", "keys": [{"ak": "AAK", "sk": "ASK", "state": "enabled"}]}],
    "regions": [{"name": "r1", "desc": "first",
                 "products": {"api": "{self}", "app": "{self}", "gates": "gw.kit.test"}}],
    "alertMethods": [
        {"id": 7, "appUri": "kit.main", "name": "oncall", "email": "ops@kit.test",
         "mobile": "555-0100", "nationality": "86", "code": "x1"},
        {"id": 8, "appUri": "kit.main", "name": "pager", "mobile": "555-0199"}],
    "stacks": [{"name": "shop", "services": [
                   {"name": "cart", "containerIps": ["10.77.1.2", "10.77.1.3"]},
                   {"name": "pay", "containerIps": ["10.77.1.4"],
                    "image": "reg.kit.test/pay:3@sha256:ab12"}]},
               {"name": "default", "services": [{"name": "front",
                                                 "containerIps": ["10.77.2.5"]}]}],
}


class AlertsTest(PlatformCase):
    def setUp(self):
        super().setUp()
        self.serve(**STATE)

    def run_vurn(self, *args):
        return self.vurn(*args, env=self.env)

    def sent(self):
        """The requests the fake saw, once it has stopped."""
        return self.fake.stop()

    def test_bare_alert_prints_the_hint(self):
        for words in (["alert"], ["alert", "nosuch"]):
            r = self.run_vurn(*words)
            self.assertEqual((r.status, r.out), (0, "please input to use subcommands\n"))

    def test_contact_methods(self):
        r = self.run_vurn("alert", "methods", "--no-header")
        self.assertEqual(r.out.split(), ["7", "oncall", "ops@kit.test", "555-0100",
                                         "8", "pager", "555-0199"])
        r = self.run_vurn("alert", "methods", "update-method", "7", "--email", "new@kit.test")
        self.assertEqual(r.status, 0, r.err)
        self.assertTrue(r.out.startswith("titlemobileupdate alert method successfully\n"), r.out)
        r = self.run_vurn("alert", "methods", "remove-method", "../../../other")
        self.assertEqual(r.status, 255)
        self.assertTrue(r.err.startswith("ERROR Failed to delete alert method: "), r.err)
        r = self.run_vurn("alert", "methods", "remove-method", "8")
        self.assertEqual(r.out, "Remove alert method 8 successfully\n")
        reqs = self.sent()
        put = [q for q in reqs if q["method"] == "PUT"]
        self.assertEqual(json.loads(put[0]["body"]),
                         {"name": "oncall", "email": "new@kit.test", "mobile": "555-0100",
                          "nationality": "", "code": ""})
        deletes = [q["target"] for q in reqs if q["method"] == "DELETE"]
        self.assertEqual(deletes, ["/v3/apps/kit.main/alert/methods/..%2F..%2F..%2Fother",
                                   "/v3/apps/kit.main/alert/methods/8"])

    def test_container_and_service_rules(self):
        r = self.run_vurn("alert", "containers", "set-alert", "red", "10.77.1.2", "7",
                          "--cpu", "0.6", "--via", "email")
        self.assertEqual((r.status, r.out), (0, "set-alert to Container:10.77.1.2 successfully\n"))
        for _ in range(2):
            self.run_vurn("alert", "containers", "append-method", "red", "10.77.1.2", "8")
        r = self.run_vurn("alert", "containers", "subtract-method", "red", "10.77.1.2", "8")
        self.assertEqual(r.status, 0, r.err)
        r = self.run_vurn("alert", "containers", "subtract-method", "red", "10.77.1.2", "9")
        self.assertEqual(r.err, "ERROR Failed to subtract-method from container alert, "
                                "Not existed in container alert. Method ID:9\n")
        r = self.run_vurn("alert", "containers", "update-threshold", "yellow", "10.77.1.2")
        self.assertEqual(r.err, "ERROR Failed to update-threshold to container alert, "
                                "internal error\n")
        r = self.run_vurn("alert", "containers", "--no-truncate")
        self.assertEqual(r.out.splitlines()[1].split(),
                         ["10.77.1.2", "shop/cart", "red", "cpu:0.60", "id:7;email:ops@kit.test"])

        r = self.run_vurn("alert", "services", "set-alert", "yellow", "front", "8",
                          "--via", "mobile")
        self.assertEqual(r.out, "set-alert to Service:front successfully\n")
        for ref in ("shop/cart", "shop/pay"):
            self.run_vurn("alert", "services", "set-alert", "red", ref, "7")
        r = self.run_vurn("alert", "services", "--no-header", "--no-truncate")
        self.assertEqual([line.split()[0] for line in r.out.splitlines()],
                         ["default/front", "shop/cart", "shop/pay"])
        self.assertRegex(r.out, r"shop/pay +reg\.kit\.test/pay:3 +red ")
        posts = [q for q in self.sent() if q["method"] == "POST"]
        self.assertEqual(posts[0]["body"],
                         '{"level":"red","threshold":{"cpu":0.6},'
                         '"methods":[{"id":7,"email":"ops@kit.test"}]}')
        self.assertIn("/v3/alert/stacks//services/front",
                      [q["target"] for q in posts])
