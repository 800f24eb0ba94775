"""The hidden jobs commands through the real program against the fake platform."""
import fcntl
import os
import pty
import select
import struct
import subprocess
import termios
import unittest

from e2e import VURN
from platform_case import PlatformCase


def instance(iid, created, tasks=()):
    return {"instanceId": iid, "name": "rollup", "status": "SUCCEEDED", "createdAt": created,
            "tasks": list(tasks)}


def task(tid, started):
    return {"taskId": tid, "name": "step-" + tid, "status": "DONE", "startedAt": started}


JOBS = [
    {"name": "rollup", "mode": "manual", "runAt": "0 3 * * *",
     "lastRun": "2026-03-04T05:06:07.5-03:00", "lastStatus": "SUCCEEDED",
     "instances": [
         instance("i-a", "2026-03-04T14:00:00Z",
                  [task("t1", "2026-03-04T14:20:00Z"), task("t2", "2026-03-04T14:05:00Z"),
                   task("t3", "2026-03-04T14:12:00Z")]),
         instance("i-b", "2026-03-04T16:00:00Z"),
         instance("i-c", "2026-03-04T15:00:00Z"),
         instance("i-d", "2026-03-04T17:00:00Z")]},
    {"name": "purge", "mode": "cron", "runAt": "*/5 * * * *"},
]

ROUTES = ("GET /v3/jobs", "GET /v3/jobs/{name}", "GET /v3/jobs/{name}/instances/{id}")


class JobsTest(PlatformCase):
    def serve(self, faults=()):
        super().serve(jobs=JOBS, faults=list(faults))

    def run_vurn(self, *args, **env):
        return self.vurn(*args, env=dict(self.env, **env))

    def test_jobs_lists_with_time_cells_in_their_own_offset(self):
        self.serve()
        for tz in ("UTC", "Asia/Tokyo"):
            r = self.run_vurn("jobs", TZ=tz)
            self.assertEqual((r.status, r.err), (0, ""), tz)
            lines = r.out.splitlines()
            self.assertEqual(lines[0].split(), ["JOB", "LAST_STATUS", "LAST_RUN", "MODE", "RUN_AT"])
            self.assertRegex(lines[1], r"^rollup +SUCCEEDED +2026-03-04 05:06:07\.5 -0300 -0300 "
                                       r"+manual +$")
            self.assertRegex(lines[2], r"^purge +0001-01-01 00:00:00 \+0000 UTC +cron +"
                                       r"\*/5 \* \* \* \*$")
        r = self.run_vurn("jobs", "x")
        self.assertEqual((r.status, r.err), (255, "ERROR too many arguments\n"))
        self.assertIn("USAGE:", r.out)
        r = self.run_vurn("--help")
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("services", r.out)
        self.assertNotIn("jobs", r.out)

    def test_instances_list_fetches_the_first_n(self):
        self.serve()
        r = self.run_vurn("jobs", "instances", "list", "rollup", "-n", "3")
        self.assertEqual(r.status, 0, r.err)
        rows = [line.split()[0] for line in r.out.splitlines()[1:4]]
        self.assertEqual(rows, ["i-b", "i-c", "i-a"])
        self.assertTrue(r.out.endswith("\n\nJob instances: head 3 of total 4."), repr(r.out))
        fetched = [q["target"] for q in self.fake.stop() if "/instances/" in q["target"]]
        self.assertEqual(sorted(fetched), ["/v3/jobs/rollup/instances/i-" + c for c in "abc"])

    def test_instances_list_footers_and_failures(self):
        self.serve(faults=[{"method": "GET", "path": "/v3/jobs/rollup/instances/i-c",
                            "status": 500, "error": "instance store down"}])
        r = self.run_vurn("jobs", "instances", "list", "rollup", "-n", "-4")
        self.assertEqual((r.status, r.out), (0, "\nJob instances: head -4 of total 4."))
        r = self.run_vurn("jobs", "instances", "list", "rollup", "-n", "2")
        self.assertTrue(r.out.endswith("\nJob instances: head 2 of total 4."), repr(r.out))
        r = self.run_vurn("jobs", "instances", "list", "rollup")
        self.assertEqual((r.status, r.out, r.err),
                         (255, "", "ERROR fail to list job instances: instance store down\n"))
        r = self.run_vurn("jobs", "instances", "list", "ghost")
        self.assertEqual((r.status, r.out), (255, ""))
        self.assertRegex(r.err, r"^ERROR fail to get job: .*ghost.*\n$")

    def test_instances_list_on_a_narrow_terminal(self):
        self.serve()
        for flags, cut in (((), True), (("--no-truncate",), False)):
            out = self.on_pty(["jobs", "instances", "list", "rollup", "-n", "1", *flags], cols=40)
            self.assertEqual(".." in out, cut, out)
            self.assertEqual("2026-03-04 14:00:00 +0000 UTC" in out, not cut, out)

    def test_instances_inspect(self):
        self.serve()
        r = self.run_vurn("jobs", "instances", "inspect", "rollup", "i-a")
        self.assertEqual(r.status, 0, r.err)
        instance_part, tasks_part = r.out.split("\n\n")
        self.assertEqual(instance_part.splitlines()[0].split()[:2], ["INSTANCE", "STATUS"])
        self.assertEqual(instance_part.splitlines()[1].split()[0], "i-a")
        lines = tasks_part.splitlines()
        self.assertEqual(lines[0].split()[:3], ["TASK", "NAME", "STATUS"])
        self.assertEqual([line.split()[0] for line in lines[1:]], ["t2", "t3", "t1"])
        self.assertEqual([line.split()[8] for line in lines[1:]], ["14:05:00", "14:12:00", "14:20:00"])

        r = self.run_vurn("jobs", "instances", "inspect", "--no-header", "rollup", "i-a")
        self.assertEqual([line.split()[0] for line in r.out.splitlines() if line],
                         ["i-a", "t2", "t3", "t1"])
        r = self.run_vurn("jobs", "instances", "inspect", "rollup")
        self.assertEqual((r.status, r.err), (255, "ERROR fail to parse args: too few arguments\n"))
        self.assertIn("USAGE:", r.out)

    def test_zz_every_route_of_the_commands_was_hit(self):
        # Named to run last: the fakes of the other tests have written their hits.
        self.assert_routes_hit(ROUTES)

    def on_pty(self, args, cols):
        """The program's output with standard input and output on a terminal of `cols`."""
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, cols, 0, 0))
        env = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "HTTPS_PROXY": "http://127.0.0.1:9", **self.env}
        proc = subprocess.Popen([VURN, *args], stdin=slave, stdout=slave,
                                stderr=subprocess.DEVNULL, env=env)
        os.close(slave)
        out = b""
        while True:
            ready, _, _ = select.select([master], [], [], 20)
            if not ready:
                break
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        os.close(master)
        proc.wait(timeout=20)
        return out.decode().replace("\r\n", "\n")


if __name__ == "__main__":
    unittest.main()
