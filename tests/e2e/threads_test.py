"""A listing on the fan-out and one `ps` through the program as the thread tree builds it:
a ThreadSanitizer report goes to standard error and makes the status 66."""
import os
import unittest

from containers_test import CONTAINERS, STACKS
from platform_case import PlatformCase
from services_test import stacks


class ThreadsTest(PlatformCase):
    def run_clean(self, *args):
        # The run's options (a suppression file) reach the program.
        tsan = {"TSAN_OPTIONS": os.environ["TSAN_OPTIONS"]} if "TSAN_OPTIONS" in os.environ else {}
        r = self.vurn(*args, env=dict(self.env, **tsan))
        self.assertEqual((r.status, r.err), (0, ""), args)
        return r.out

    def test_a_listing_of_1000_services(self):
        n = 1000
        self.serve(stacks=stacks(("a", ["s%04d" % i for i in range(n)])))
        self.assertEqual(len(self.run_clean("services", "--no-header").splitlines()), n)

    def test_ps(self):
        self.serve(stacks=STACKS, containers=CONTAINERS)
        self.assertEqual(len(self.run_clean("ps", "--no-header").splitlines()), 2)


if __name__ == "__main__":
    unittest.main()
