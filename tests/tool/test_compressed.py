"""Compressed dumps (gzip, compress, bzip2, xz, zstd), told by their first
bytes: converted and described as the dump inside them, on standard input
too, found in folders, refused in words when damaged or not a dump, and
spooled to a temporary file that is always removed."""
import bz2
import gzip
import lzma
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import unittest

import tool_harness
from tool_harness import (SANITIZED, TOOL, UNDER_WINE, ToolTestCase, check, corpus, read_bytes, run, run_with_peak_memory,
                          scratch, spool_env, colour_map, x11_header)

# (name, command writing the compressed standard input to standard output)
COMPRESSORS = [("gzip", ["gzip", "-c"]), ("compress", ["compress", "-c"]), ("bzip2", ["bzip2", "-c"]),
               ("xz", ["xz", "-c"]), ("zstd", ["zstd", "-q", "-c"])]
SUFFIX = {"gzip": ".gz", "compress": ".Z", "bzip2": ".bz2", "xz": ".xz", "zstd": ".zst"}
# Both tools decode all five (the Windows one with libbz2, liblzma and
# libzstd built from Debian's sources).
BUILT_IN = {name for name, _ in COMPRESSORS}
SOURCES = ["xvfb_d24_screen_xy.xwd", "cr_x10_z8.xwd", "np_photo.xwd"]
MiB = 1 << 20
# What a compressed dump may hold beyond what its header announces.
ALLOWANCE = MiB
# The largest file a run may write where it is bounded (RLIMIT_FSIZE): a
# bomb that were decompressed further would fail with "File too large".
FILE_SIZE_BOUND = 8 * MiB


def compressed(command, data):
    return subprocess.run(command, input=data, capture_output=True, check=True).stdout


def grey_dump(width, height, seed, runs=False):
    """An 8-bit grey X11 dump of pseudo-random pixels, which compress poorly
    (compress's code table fills and is cleared); with `runs`, every other
    row is one grey level (long repeats: codes defined by their own use)."""
    rnd = random.Random(seed)
    rows = bytearray()
    for y in range(height):
        rows += bytes([y % 256]) * width if runs and y % 2 else rnd.randbytes(width)
    return x11_header(width, height, 8, 8, width, 256) + colour_map([(i, i, i) for i in range(256)]) + bytes(rows)


def bounded_file_size():
    """For a child: no file it writes may pass FILE_SIZE_BOUND (a write beyond
    fails with EFBIG instead of raising SIGXFSZ)."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_BOUND, FILE_SIZE_BOUND))


def in_small_temporary_directory(directory, size):
    """A command prefix that runs the tool with a tmpfs of `size` mounted on
    `directory` (an unprivileged user and mount namespace), or None where
    namespaces cannot be made."""
    prefix = ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
              'mount -t tmpfs -o size=%d xwdtool-spools "$0" && exec "$@"' % size, directory]
    if shutil.which("unshare") is None or subprocess.run(prefix + ["true"], capture_output=True).returncode != 0:
        return None
    return prefix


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

    def test_concatenated_members_and_streams(self):
        """gzip members, bzip2 and xz streams and zstd frames one after
        another, as cat makes them, are one dump: cut at odd places, with an
        empty member among them."""
        work = scratch("compressed_concatenated")
        dump = grey_dump(300, 200, 1, runs=True)
        plain = os.path.join(work, "plain.ppm")
        with open(os.path.join(work, "plain.xwd"), "wb") as f:
            f.write(dump)
        check(self, ["convert", os.path.join(work, "plain.xwd"), plain])
        cuts = [0, 99, 4097, 33333, len(dump)]
        for name, command in COMPRESSORS:
            if name == "compress":  # .Z has no members: its data runs to the file's end
                continue
            for case, pieces in [("two", [dump[:4097], dump[4097:]]),
                                 ("several, one empty", [dump[a:b] for a, b in zip(cuts, cuts[1:])] + [b""]),
                                 ("header alone first", [dump[:99], dump[99:]])]:
                with self.subTest(compressor=name, case=case):
                    packed = os.path.join(work, "cat" + SUFFIX[name])
                    with open(packed, "wb") as f:
                        for piece in pieces:
                            f.write(compressed(command, piece))
                    out = os.path.join(work, "out.ppm")
                    res = run(["convert", packed, out])
                    self.assertEqual((res.returncode, res.stderr), (0, b""))
                    self.assertEqual(read_bytes(out), read_bytes(plain))

    def test_compress_codes_of_every_width_and_a_full_table(self):
        """compress's LZW at its widths up to 16 bits, its table filled and
        cleared (block mode), and at a narrower limit, on dumps far larger
        than a table: ncompress writes them."""
        work = scratch("compressed_lzw")
        for case, dump, bits in [("random, 16 bits", grey_dump(1024, 1024, 2), 16),
                                 ("runs, 16 bits", grey_dump(1024, 1024, 3, runs=True), 16),
                                 ("random, 12 bits", grey_dump(512, 512, 4), 12),
                                 # (ncompress -b 9 writes data it cannot read back itself)
                                 ("runs, 10 bits", grey_dump(512, 256, 5, runs=True), 10)]:
            with self.subTest(case=case):
                source = os.path.join(work, "source.xwd")
                with open(source, "wb") as f:
                    f.write(dump)
                plain = os.path.join(work, "plain.ppm")
                check(self, ["convert", source, plain])
                packed = os.path.join(work, "big.xwd.Z")
                with open(packed, "wb") as f:
                    f.write(compressed(["compress", "-c", "-f", "-b", str(bits)], dump))  # -f: kept though larger
                # more codes than the table holds, so it fills (and is cleared)
                self.assertGreater(os.path.getsize(packed) * 8 // bits, 1 << bits)
                out = os.path.join(work, "out.ppm")
                res = run(["convert", packed, out])
                self.assertEqual((res.returncode, res.stderr), (0, b""))
                self.assertEqual(read_bytes(out), read_bytes(plain))

    def test_bombs_are_refused_past_what_the_header_announces(self):
        """A dump's header, then 64 MiB of zeros: refused by info, convert
        and the thumbnailer's command for every compressor once a MiB more
        than the header announces has come, the rest never decompressed
        (no file of the run passes 8 MiB, little memory), and no spool
        left."""
        work = scratch("compressed_bombs")
        spool = scratch("compressed_bombs_tmp")
        dump = grey_dump(64, 48, 6)
        zeros = bytes(64 * MiB)
        words = "decompressed, it holds more than 1 MiB beyond the %s bytes its header announces" % \
            "{:,}".format(len(dump))
        for name, command in COMPRESSORS:
            bomb = os.path.join(work, "bomb" + SUFFIX[name])
            with open(bomb, "wb") as f:
                f.write(compressed(command, dump + zeros))
            for how, args in [("info", ["info", bomb]),
                              ("convert", ["convert", bomb, os.path.join(work, "out.png")]),
                              ("thumbnailer", ["convert", "--thumbnail", "128", "--to", "png", bomb,
                                               os.path.join(work, "thumb.png")])]:
                with self.subTest(compressor=name, command=how):
                    if UNDER_WINE:
                        res = run(args, env=spool_env(spool))
                    else:
                        res, peak = run_with_peak_memory(args, env=spool_env(spool), preexec_fn=bounded_file_size)
                        if not SANITIZED:
                            self.assertLess(peak, 48 * MiB)
                    self.assertEqual((res.returncode, res.stderr.decode()),
                                     (1, "xwdtool: %s: %s (%s)\n" % (bomb, words, name)))
                    self.assertEqual(os.listdir(spool), [])
                    self.assertFalse(os.path.exists(os.path.join(work, "out.png")))
                    self.assertFalse(os.path.exists(os.path.join(work, "thumb.png")))

    def test_trailing_bytes_within_the_allowance_are_kept(self):
        """Bytes after the image are ignored in a compressed dump as in a
        plain one, up to a MiB of them; one more is refused."""
        work = scratch("compressed_trailing")
        dump = grey_dump(100, 80, 7)
        source = os.path.join(work, "plain.xwd")
        with open(source, "wb") as f:
            f.write(dump)
        plain = os.path.join(work, "plain.ppm")
        check(self, ["convert", source, plain])
        described = check(self, ["info", source])
        for trailing, refused in [(0, False), (17, False), (ALLOWANCE, False), (ALLOWANCE + 1, True)]:
            for name, pack in [("gzip", gzip.compress), ("bzip2", bz2.compress), ("xz", lzma.compress)]:
                with self.subTest(trailing=trailing, compressor=name):
                    packed = os.path.join(work, "trailing" + SUFFIX[name])
                    with open(packed, "wb") as f:
                        f.write(pack(dump + b"\xA5" * trailing))
                    out = os.path.join(work, "out.ppm")
                    res = run(["convert", packed, out])
                    info = run(["info", packed])
                    if refused:
                        words = "xwdtool: %s: decompressed, it holds more than 1 MiB beyond the %s bytes its " \
                                "header announces (%s)\n" % (packed, "{:,}".format(len(dump)), name)
                        self.assertEqual((res.returncode, res.stderr.decode()), (1, words))
                        self.assertEqual((info.returncode, info.stderr.decode()), (1, words))
                        self.assertFalse(os.path.exists(out))
                    else:
                        self.assertEqual((res.returncode, res.stderr), (0, b""))
                        self.assertEqual(read_bytes(out), read_bytes(plain))
                        self.assertEqual(info.returncode, 0, info.stderr)
                        self.assertEqual(description(info.stdout.decode()), description(described))
                    if os.path.exists(out):
                        os.remove(out)

    @unittest.skipIf(UNDER_WINE, "a temporary directory of 8 MiB is a Linux mount")
    def test_a_batch_holds_the_spools_of_its_running_jobs_only(self):
        """Six 3 MiB dumps, gzip-compressed, in a temporary directory of
        8 MiB: each job's spool goes when the job ends, so one or two jobs at
        a time convert them all."""
        work = scratch("compressed_batch_room")
        spool = os.path.join(work, "tmp")
        os.makedirs(spool)
        prefix = in_small_temporary_directory(spool, 8 * MiB)
        if prefix is None:
            self.skipTest("no user and mount namespace can be made here")
        shots = os.path.join(work, "shots")
        os.makedirs(shots)
        for i in range(6):
            with open(os.path.join(shots, "shot%d.xwd.gz" % i), "wb") as f:
                f.write(gzip.compress(grey_dump(2048, 1536, 10 + i, runs=True), compresslevel=1))
        for jobs in ("1", "2"):
            with self.subTest(jobs=jobs):
                out = os.path.join(work, "out" + jobs)
                res = subprocess.run(prefix + [TOOL, "convert", shots, "-d", out, "--to", "ppm", "--jobs", jobs],
                                     capture_output=True, timeout=300, env=spool_env(spool))
                self.assertEqual((res.returncode, res.stderr), (0, b""))
                self.assertIn(b"6 converted, 0 failed, 6 total", res.stdout)
                self.assertEqual(len(os.listdir(out)), 6)

    @unittest.skipIf(UNDER_WINE or SANITIZED, "writes 2 GiB: once, natively")
    def test_beyond_the_limit_is_refused(self):
        work = scratch("compressed_limit")
        spool = scratch("compressed_limit_tmp")
        bomb = os.path.join(work, "bomb.zst")
        # a header announcing 2.4 GiB of 8-bit rows: beyond what any compressed input may hold
        header = x11_header(16384, 40000, 8, 8, 65536, 0)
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
