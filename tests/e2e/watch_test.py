"""A watch end to end: one history shared by several runs at once (two and
four processes of the built program scan the same band in repeating passes
and append to one history file), a FIFO at the history's path, and SIGINT or
SIGTERM while a run waits for its next pass."""

import csv
import io
import os
import signal
import subprocess
import time
import unittest

import tressel_run
from tressel_run import Workspace

# A full band: each pass appends about 30 KB, so that a run that read while
# another appended would see part of a pass.
BAND = [dict(Frequency=114000 + 8000 * k, Bandwidth=8000, SymbolRate=6900000, Standard=8, Modulation=22,
             RfLevel=-50 - k % 10, Snr=30.0 + k % 7, BitRate=50800000) for k in range(120)]
INTERVALS = [(114000, 1066000)]
PASSES = 20
TROUBLE = ("New transponder", "Lost transponder", "Changed ", "unreadable", "Cannot", "not compared", "error !")


class SharedHistory(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()
        self.addCleanup(self.ws.close)

    def run_together(self, count, options):
        """Starts count runs of one configuration at once; returns their
        (exit status, standard output, standard error)."""
        env = self.ws._prepare(BAND, options, INTERVALS)
        processes = [subprocess.Popen([tressel_run.TRESSEL, "Tressel.ini"], cwd=self.ws.path, env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                     for _ in range(count)]
        results = []
        for p in processes:
            out, err = p.communicate(timeout=120)
            results.append((p.returncode, out.decode("latin-1"), err.decode("latin-1")))
        return results

    def test_runs_in_a_loop_share_one_history(self):
        for count in (2, 4):
            with self.subTest(runs=count):
                if os.path.exists(self.ws.file("watch.csv")):
                    os.remove(self.ws.file("watch.csv"))
                results = self.run_together(count, {"History": "watch.csv", "Loop": 2, "Passes": PASSES})
                for status, out, err in results:
                    self.assertEqual(status, 0, out + err)
                    self.assertEqual(out.count("Total Scan Time"), PASSES, out)
                    # The same band every pass: not one change, nothing unreadable.
                    self.assertEqual([line for line in out.splitlines() if line.startswith(TROUBLE)], [], out)

                data = self.ws.read_bytes("watch.csv")
                self.assertEqual(data.count(b"time,pass,state"), 1, "one header")
                self.assertTrue(data.startswith(b"time,pass,state,"))
                self.assertTrue(data.endswith(b"\r\n"))
                rows = list(csv.DictReader(io.StringIO(data.decode("ascii"), newline="")))
                self.assertTrue(all(None not in row.values() and None not in row for row in rows), "whole rows")
                # Every pass is whole and in one piece: its rows follow one another.
                keys = [(row["run"], row["pass"]) for row in rows]
                blocks = [keys[0]]
                for key in keys[1:]:
                    if key != blocks[-1]:
                        blocks.append(key)
                self.assertEqual(len(blocks), len(set(blocks)), "a pass split by another's rows")
                self.assertEqual(len(blocks), count * PASSES)
                self.assertEqual(len({run for run, _ in blocks}), count, "a run identifier each")
                for key in set(blocks):
                    self.assertEqual(keys.count(key), len(BAND), key)
                self.assertEqual({row["state"] for row in rows}, {"found"})

    def test_a_fifo_at_the_history_path_is_refused(self):
        os.mkfifo(self.ws.file("watch.csv"))
        status, out = self.ws.run(BAND, {"History": "watch.csv"}, INTERVALS)
        self.assertIn("History watch.csv is not a regular file: not compared, not written\n", out)
        self.assertIn("Store transponder info in 4000.ini ...\n", out)
        self.assertTrue(os.path.exists(self.ws.file("4000.txt")))
        self.assertTrue(os.path.exists(self.ws.file("4000.ini")))

    def test_a_signal_during_the_wait_ends_the_run_at_once(self):
        # A pass every hour: the signal comes while the run waits for pass 2.
        env = self.ws._prepare(BAND[:3], {"History": "watch.csv", "Metrics": "tressel.prom", "Loop": 2,
                                          "PassInterval": 3600}, INTERVALS)
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                process = subprocess.Popen([tressel_run.TRESSEL, "Tressel.ini"], cwd=self.ws.path, env=env,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                err = b""
                while b"pass 2 starts at " not in err:
                    chunk = process.stderr.read1(4096)
                    self.assertTrue(chunk, "the run ended before its wait")
                    err += chunk
                sent = time.monotonic()
                process.send_signal(sig)
                out, rest = process.communicate(timeout=30)
                self.assertLess(time.monotonic() - sent, 5, "ended within the wait's 100 ms, not after the hour")
                self.assertEqual(process.returncode, 0)
                self.assertIn(b"tressel: stopped while waiting: pass 2 does not start\n", err + rest)
                self.assertNotIn(b"Pass 2 ---", out)
                self.assertIn(b"tressel_passes_total{location=\"Europe\"} 1\n", self.ws.read_bytes("tressel.prom"))


if __name__ == "__main__":
    tressel_run.take_program_argument()
    unittest.main()
