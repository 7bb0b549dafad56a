"""Compressed dumps (gzip, compress, bzip2, xz, zstd), told by their first
bytes: converted and described as the dump inside them, on standard input
too, found in folders, refused in words when damaged or not a dump, and
spooled to a temporary file that is always removed."""
import os
import re
import shutil
import subprocess
import unittest

import tool_harness
from tool_harness import (SANITIZED, UNDER_WINE, ToolTestCase, check, corpus, read_bytes, run, run_with_peak_memory,
                          scratch, spool_env)

# (name, command writing the compressed standard input to standard output)
COMPRESSORS = [("gzip", ["gzip", "-c"]), ("compress", ["compress", "-c"]), ("bzip2", ["bzip2", "-c"]),
               ("xz", ["xz", "-c"]), ("zstd", ["zstd", "-q", "-c"])]
SUFFIX = {"gzip": ".gz", "compress": ".Z", "bzip2": ".bz2", "xz": ".xz", "zstd": ".zst"}
# Both tools decode all five (the Windows one with libbz2, liblzma and
# libzstd built from Debian's sources).
BUILT_IN = {name for name, _ in COMPRESSORS}
SOURCES = ["xvfb_d24_screen_xy.xwd", "cr_x10_z8.xwd", "np_photo.xwd"]
MiB = 1 << 20


def compressed(command, data):
    return subprocess.run(command, input=data, capture_output=True, check=True).stdout


def description(text):
    """info's lines but the one naming the file and the one naming the compressor."""
    return [l for l in text.splitlines() if not l.startswith(("file: ", "compressed: "))]


class CompressedDumpTest(ToolTestCase):
    def test_every_compressor(self):
        work = scratch("compressed")
        spool = scratch("compressed_tmp")
        for source in SOURCES:
            data = read_bytes(corpus(source))
            plain = os.path.join(work, "plain.ppm")
            check(self, ["convert", corpus(source), plain])
            expected = read_bytes(plain)
            described = check(self, ["info", corpus(source)])
            for name, command in COMPRESSORS:
                packed = os.path.join(work, source + SUFFIX[name])
                with open(packed, "wb") as f:
                    f.write(compressed(command, data))
                out = os.path.join(work, "out.ppm")
                with self.subTest(source=source, compressor=name, via="file"):
                    res = run(["convert", packed, out], env=spool_env(spool))
                    if name not in BUILT_IN:
                        self.assertEqual((res.returncode, res.stderr.decode()),
                                         (1, "xwdtool: %s: compressed with %s, which this build of xwdtool cannot "
                                             "decompress\n" % (packed, name)))
                        continue
                    self.assertEqual((res.returncode, res.stderr), (0, b""))
                    self.assertEqual(read_bytes(out), expected)
                    text = check(self, ["info", packed])
                    self.assertEqual(description(text), description(described))
                    self.assertIn("compressed: %s\n" % name, text)
                with self.subTest(source=source, compressor=name, via="standard input"):
                    if name not in BUILT_IN:
                        continue
                    res = run(["convert", "-", out], input=read_bytes(packed), env=spool_env(spool))
                    self.assertEqual((res.returncode, res.stderr), (0, b""))
                    self.assertEqual(read_bytes(out), expected)
                self.assertEqual(os.listdir(spool), [], "the spools are removed")

    def test_damaged_and_foreign_contents(self):
        work = scratch("compressed_bad")
        dump = read_bytes(corpus("np_photo.xwd"))
        text = b"a page of plain text that is no picture at all\n" * 20
        for name, command in COMPRESSORS:
            if name not in BUILT_IN:
                continue
            whole = compressed(command, dump)
            cases = [("not a dump inside", compressed(command, text), "not an XWD file (FLT_ERR_FORMAT)"),
                     ("cut inside the compression", whole[:len(whole) // 2],
                      # compress's format has no end: a cut .Z is a cut dump
                      re.compile(r"the file ends after [\d,]+ of [\d,]+ bytes of image data \(FLT_ERR_READ\)")
                      if name == "compress"
                      else "the %s data is damaged or cut short" % name)]
            for case, data, words in cases:
                with self.subTest(compressor=name, case=case):
                    path = os.path.join(work, "bad" + SUFFIX[name])
                    with open(path, "wb") as f:
                        f.write(data)
                    out = os.path.join(work, "out.png")
                    res = run(["convert", path, out])
                    if isinstance(words, str):
                        self.assertEqual((res.returncode, res.stderr.decode()), (1, "xwdtool: %s: %s\n" % (path, words)))
                    else:
                        self.assertEqual(res.returncode, 1)
                        self.assertRegex(res.stderr.decode(), "^xwdtool: %s: %s\n$" % (re.escape(path), words.pattern))
                    self.assertFalse(os.path.exists(out))

    def test_folders_give_their_compressed_dumps(self):
        work = scratch("compressed_batch")
        shots = os.path.join(work, "shots")
        os.makedirs(shots)
        data = read_bytes(corpus("xvfb_d8_screen_z.xwd"))
        names = []
        for name, command in COMPRESSORS:
            if name in BUILT_IN:
                names.append("d8_%s.xwd%s" % (name, SUFFIX[name]))
                with open(os.path.join(shots, names[-1]), "wb") as f:
                    f.write(compressed(command, data))
        with open(os.path.join(shots, "notes.txt.gz"), "wb") as f:  # compressed, but no dump
            f.write(compressed(["gzip", "-c"], b"just notes\n" * 10))
        out = os.path.join(work, "out")
        res = run(["convert", shots, "-d", out, "--to", "png"])
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(sorted(os.listdir(out)), sorted(n.split(".")[0] + ".png" for n in names))

    @unittest.skipIf(UNDER_WINE or SANITIZED, "writes 2 GiB: once, natively")
    def test_beyond_the_limit_is_refused(self):
        work = scratch("compressed_limit")
        spool = scratch("compressed_limit_tmp")
        bomb = os.path.join(work, "bomb.zst")
        header = read_bytes(corpus("xvfb_d24_screen_z.xwd"))[:100]
        with open(bomb, "wb") as f:
            zeros = subprocess.Popen(["zstd", "-q", "-c"], stdin=subprocess.PIPE, stdout=f)
            zeros.stdin.write(header)
            chunk = bytes(MiB)
            for _ in range(2049):
                zeros.stdin.write(chunk)
            zeros.stdin.close()
            zeros.wait()
        res, peak = run_with_peak_memory(["convert", bomb, os.path.join(work, "out.png")], env=spool_env(spool))
        self.assertEqual((res.returncode, res.stderr.decode()),
                         (1, "xwdtool: %s: decompressed, it holds more than 2 GiB, beyond any XWD file the module "
                             "reads (zstd)\n" % bomb))
        self.assertLess(peak, 64 * MiB)
        self.assertEqual(os.listdir(spool), [])
        shutil.rmtree(work)


if __name__ == "__main__":
    tool_harness.main()
