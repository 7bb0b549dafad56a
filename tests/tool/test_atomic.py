"""Outputs are written beside the target and renamed over it when complete:
a failed conversion leaves an existing target as it was and no temporary
file behind."""
import os
import unittest

import tool_harness
from tool_harness import ToolTestCase, check, corpus, leftovers, read_bytes, read_ppm, run, scratch

OLD = b"the previous contents of the target\n"


class AtomicOutputTest(ToolTestCase):
    def bad_inputs(self, work):
        dump = read_bytes(corpus("xvfb_d24_screen_z.xwd"))
        cut = os.path.join(work, "cut.xwd")  # fails after many rows are decoded
        with open(cut, "wb") as f:
            f.write(dump[:len(dump) - 300])
        text = os.path.join(work, "text.xwd")  # fails before anything is written
        with open(text, "wb") as f:
            f.write(b"plain text, no picture\n")
        return {"cut.xwd": cut, "text.xwd": text}

    def test_failure_keeps_the_existing_target(self):
        work = scratch("atomic_fail")
        inputs = self.bad_inputs(work)
        for kind in ["ppm", "png", "bmp", "xwd"]:
            for name, path in inputs.items():
                with self.subTest(output=kind, input=name):
                    target = os.path.join(work, "target." + kind)
                    with open(target, "wb") as f:
                        f.write(OLD)
                    res = run(["convert", path, target])
                    self.assertEqual(res.returncode, 1)
                    self.assertEqual(read_bytes(target), OLD)
                    self.assertEqual(leftovers(work, list(inputs) + ["target." + kind]), [],
                                     "no temporary file is left")
                    os.remove(target)

    def test_failure_in_batch_keeps_existing_targets(self):
        work = scratch("atomic_batch")
        inputs = self.bad_inputs(work)
        out = os.path.join(work, "out")
        os.makedirs(out)
        for name in ["cut.png", "text.png"]:
            with open(os.path.join(out, name), "wb") as f:
                f.write(OLD)
        res = run(["convert", inputs["cut.xwd"], inputs["text.xwd"], corpus("np_few.xwd"), "-d", out, "--to", "png"])
        self.assertEqual(res.returncode, 1)
        self.assertEqual(sorted(os.listdir(out)), ["cut.png", "np_few.png", "text.png"])
        self.assertEqual(read_bytes(os.path.join(out, "cut.png")), OLD)
        self.assertEqual(read_bytes(os.path.join(out, "text.png")), OLD)

    def test_success_replaces_the_target(self):
        work = scratch("atomic_ok")
        for kind in ["ppm", "png", "bmp", "xwd"]:
            with self.subTest(output=kind):
                target = os.path.join(work, "target." + kind)
                with open(target, "wb") as f:
                    f.write(OLD)
                check(self, ["convert", corpus("np_few.xwd"), target])
                self.assertNotEqual(read_bytes(target), OLD)
                self.assertEqual(leftovers(work, ["target." + kind]), [])
                back = os.path.join(work, "back.ppm")
                check(self, ["convert", target, back])
                reference = os.path.join(work, "reference.ppm")
                check(self, ["convert", corpus("np_few.xwd"), reference])
                self.assertEqual(read_ppm(back), read_ppm(reference))
                for name in ["back.ppm", "reference.ppm", "target." + kind]:
                    os.remove(os.path.join(work, name))


if __name__ == "__main__":
    tool_harness.main()
