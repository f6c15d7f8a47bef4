#!/usr/bin/env python3
"""Writes the seeds of the installer's fuzz targets into fuzz/corpus/<target>.

fat_image_fuzz: real FAT images made by mkfs.fat and filled by mtools, one
of every floppy format (160 KiB to 2.88 MB): a tree several directories
deep, with files of many clusters, trimmed after its last used sector (as
a trimmed image is read), and the same format filled up to its last
cluster, whole.

install_run_fuzz: whole runs over the sample disk sets, as directory disks,
as a stack with Ctrl+F4 between the disks, and as trimmed images; a run
with other directories typed, one whose first disk starts no set, one with
a link that leads out of its disk.

dos_names_fuzz, dos_label_stack_fuzz: typed names and paths, labels and
stack lists.

cmdline_fuzz, install_cli_fuzz, epoch_files_fuzz: the front ends' command
lines (abbreviations, bundles, values joined and apart, "--", near
misses); orlax-install's check over the sample disk sets as directory
disks, as trimmed images and as a stack, and over sets that are refused;
orlax-epoch over several files of every format, standard input among them.

json_rows_fuzz, gzip_source_fuzz: JSON arrays (pretty, minified on one
line, with nested values and escaped keys), JSON Lines, objects with some
angles or quoted numbers; gzip files of one member and of two, cut short,
damaged, padded with zeros and followed by other bytes.

Needs mkfs.fat (dosfstools) and mmd, mcopy (mtools). Seeds have fixed
names, so running it again rewrites them; inputs the fuzzers found stay.
"""

import gzip
import os
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
SAMPLES = ROOT / "samples"

# Every floppy format mkfs.fat knows by its size in KiB.
FLOPPY_KIB = [160, 180, 320, 360, 720, 1200, 1440, 2880]

ENTER = b"\r"
CTRL_F4 = b"\x1b[1;5S"
CTRL_LEFT = b"\x1b[1;5D"
CTRL_END = b"\x1b[1;5F"
PIECE = b"\xff"  # the key pieces fed one at a time


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def run(*args, env=None):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, env=env)


def text_bytes(size, seed):
    # Compressible (the corpus lives in git) but different per file.
    line = f"file {seed:04d} line of the seed image\r\n".encode()
    return (line * (size // len(line) + 1))[:size]


def trimmed(data):
    end = len(data.rstrip(b"\0"))
    end = (end + 511) // 512 * 512
    return data[:end]


def fat_image(kib, label, tree, fill):
    """A FAT image of kib KiB: tree is a list of (dos path, bytes or None for
    a directory); fill adds files until the disk is full."""
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "disk.img")
        run("mkfs.fat", "-C", "-n", label, image, str(kib))
        env = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")
        for path, data in tree:
            target = "::/" + path
            if data is None:
                run("mmd", "-i", image, target, env=env)
            else:
                source = os.path.join(tmp, "f")
                pathlib.Path(source).write_bytes(data)
                run("mcopy", "-i", image, source, target, env=env)
        if fill:
            source = os.path.join(tmp, "f")
            n = 0
            chunk = 16 * 1024
            while True:
                pathlib.Path(source).write_bytes(text_bytes(chunk, n))
                done = subprocess.run(["mcopy", "-i", image, source, f"::/FILL/F{n:05d}.DAT"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if done.returncode != 0:
                    if chunk == 512:
                        break
                    chunk //= 2
                    continue
                n += 1
        return pathlib.Path(image).read_bytes()


def fat_seeds():
    for kib in FLOPPY_KIB:
        # Deep: six levels, a directory of more entries than one cluster
        # holds, files of many clusters at the bottom of the tree.
        tree = []
        path = ""
        for level in range(6):
            path = f"{path}L{level}" if not path else f"{path}/L{level}"
            tree.append((path, None))
            tree.append((f"{path}/F{level}.BIN", text_bytes(1000 + level * 1500, level)))
        tree.append(("SUB", None))
        tree += [(f"SUB/E{i:03d}.TXT", text_bytes(i * 7 % 300, i)) for i in range(40)]
        tree.append(("SUB/B.BIN", text_bytes(kib * 40, 99)))
        write("fat_image_fuzz", f"mkfs_{kib}k_deep", trimmed(fat_image(kib, f"DEEP{kib}", tree, False)))
        full_tree = [("FILL", None), ("A", None), ("A/B", None), ("A/B/C.TXT", text_bytes(3000, 7))]
        write("fat_image_fuzz", f"mkfs_{kib}k_full", fat_image(kib, f"FULL{kib}", full_tree, True))


def section(header, body=b""):
    return b"\n@" + header + b"\n" + body


def disk_sections(folder, name):
    out = section(b"disk " + name, (folder / ".label").read_bytes())
    for entry in sorted(folder.iterdir()):
        if entry.name != ".label":
            out += section(b"file " + entry.name.encode(), entry.read_bytes())
    return out


def sample_disks(kit):
    return sorted(p for p in (SAMPLES / kit).iterdir() if p.is_dir())


def install_seeds():
    defaults = ENTER + ENTER + b"Y"
    for kit in ["one-disk", "two-disk", "four-disk"]:
        disks = sample_disks(kit)
        # Directory disks, the first in A:, the others by Ctrl+F4 through a
        # stack, a key after each change.
        keys = defaults + b"".join(PIECE + CTRL_F4 + b" " for _ in disks[1:])
        body = keys + section(b"stack", b"".join(d.name.encode() + b"\n" for d in disks))
        for d in disks:
            body += disk_sections(d, d.name.encode())
        write("install_run_fuzz", f"stack_{kit}", body)
    # The one-disk set alone, with other directories typed.
    one = sample_disks("one-disk")[0]
    empty = CTRL_LEFT + CTRL_END
    keys = empty + b"a:\\prog" + ENTER + empty + b"c:\\o\\x" + ENTER + b"n" + ENTER + ENTER + b"Y"
    write("install_run_fuzz", "typed_dirs", keys + disk_sections(one, b"disk1"))
    # A first disk that starts no set; a disk without a label.
    write("install_run_fuzz", "no_set", defaults + section(b"disk odd", b"3ORLAX\n") + section(b"file ORLAX.CFG", b"x"))
    write("install_run_fuzz", "no_label", defaults + section(b"disk bare") + section(b"file STARS.I", b"stars"))
    # A link leading out of its disk, a hard disk with a file where the
    # program directory goes.
    write("install_run_fuzz", "link_out",
          defaults + disk_sections(one, b"disk1") + section(b"link STARS.II", b"../../hd") +
          section(b"hd ORLAX", b"in the way"))
    # The two-disk set as trimmed images in a stack.
    images = b""
    for n, d in enumerate(sample_disks("two-disk")):
        label = (d / ".label").read_bytes().strip().decode()
        tree = [(e.name, e.read_bytes()) for e in sorted(d.iterdir()) if e.name != ".label"]
        data = trimmed(fat_image(160, label, tree, False))
        if b"\n@" in data:
            continue
        images += section(b"image img" + str(n).encode(), data)
    keys = defaults + PIECE + CTRL_F4 + b" "
    write("install_run_fuzz", "image_stack", keys + section(b"stack", b"img0\nimg1\n") + images)


def dos_seeds():
    for n, text in enumerate([b"ORLAX.CFG", b"orlax.*", b"*.iii", b"a:\\orlax\\objects", b"c:..\\x\\..\\y.z",
                              b"LONGNAMEXX.EXTENSION", b"\xe9t\xe9.txt", b"?a*.?", b".\\..", b"a.b.c",
                              b"/x/y/z/", b"7SAMPLE\n7SAMPLE.DISK", b"NAME\nlabel with blanks   "]):
        write("dos_names_fuzz", f"seed{n:02d}", text)
    for n, text in enumerate([b"7SAMPLE\n\xffd0\nd1\n", b"\xef\xbb\xbf1ORLAX\r\n\xff# comment\n  d2  \r\n\n d3\n",
                              b"\xff", b"LABELLONGERTHANELEVEN\n\xff/nowhere\nd1\n../disk\n",
                              b"   \n\xffd0\nd1\nd2\nd3\nd0\n"]):
        write("dos_label_stack_fuzz", f"seed{n:02d}", text)


def argv(*args):
    return b"\0".join(a if isinstance(a, bytes) else a.encode() for a in args)


CERES = (b"00001    3.34  0.15 K2555 188.70269   73.42179   80.25497   10.58769  0.0789175  0.21411523"
         b"   2.7656685").ljust(202)
HALLEY = b"0001P         1986 02  9.4589  0.574872  0.967143  111.8657   58.8601  162.2422  20240614".ljust(160)


def cli_seeds():
    lines = [
        (1, ["--hd", "c", "--drive", "d=x", "-o", "given", "-cfy", "disk1", "disk2"]),
        (1, ["--hd=c", "--ch", "--ord=label", "-Cc2", "-dq=/p", "--", "-", "--yes"]),
        (1, ["--chek", "--ys", "--or", "x", "--drive", "--help", "-V"]),
        (0, ["--from", "1950", "--to=2000.5", "--format", "mpc-comet", "--col", "i,n,p", "--strict", "a", "-"]),
        (0, ["--form=cs", "--fro", "-h", "--versio", "--strict=1", "-x", "--"]),
        (0, ["--format", b"\xe9\x1b[31m", b"--\xc2\x9b", b"f\\"]),
    ]
    for n, (install, args) in enumerate(lines):
        for size in (0, 7):
            head = bytes([install | size << 1 | (7 - size) << 4])
            write("cmdline_fuzz", f"seed{n:02d}_{size}", head + argv(*args))

    def kit_sections(kit):
        out = b""
        for d in sample_disks(kit):
            out += disk_sections(d, d.name.encode())
        return out

    for kit in ["one-disk", "two-disk", "four-disk"]:
        names = [d.name for d in sample_disks(kit)]
        write("install_cli_fuzz", f"dirs_{kit}", argv("--check", *reversed(names)) + kit_sections(kit))
        write("install_cli_fuzz", f"given_{kit}", argv("-co", "given", "--hd", "hd", "-d", "e=" + names[0], *names) +
              kit_sections(kit))
    images = b""
    for n, d in enumerate(sample_disks("two-disk")):
        label = (d / ".label").read_bytes().strip().decode()
        tree = [(e.name, e.read_bytes()) for e in sorted(d.iterdir()) if e.name != ".label"]
        data = trimmed(fat_image(160, label, tree, False))
        if b"\n@" not in data:
            images += section(b"image img" + str(n).encode(), data)
    write("install_cli_fuzz", "images_two-disk", argv("img1", "img0") + images)
    write("install_cli_fuzz", "stack_given", argv("-c", "st") + section(b"stack st", b"d1\n# c\n\n  d2 \r\n") +
          section(b"dir d1") + section(b"file d1/.label", b"5A\n"))
    write("install_cli_fuzz", "refused",
          argv("-c", "one", "two", "blank", "bare", "pipe", "odd", "gone", "ln") + section(b"disk one", b"1X\n") +
          section(b"disk two", b"1Y\n") + section(b"disk blank", b"   \n") + section(b"disk bare") +
          section(b"fifo pipe") + section(b"disk odd", b"9\x1bODD\n") + section(b"image img", b"\0" * 600) +
          section(b"link ln", b"one"))

    plain = b"10 20 30\n1.5,2.5,3.5\n# comment\n\nx y z\n"
    csv = b'name,inclination,node,perihelion\r\n"a\nb",10,20,30\r\nc,1e1,2,3\r\n'
    mpc = b"MPCORB header\n-----------\n" + CERES + b"\n\n" + CERES + b"\n"
    comet = HALLEY + b"\r\n" + HALLEY
    files = [
        (["a", "-", "b", "a"], [plain, b"5 6 7", b"8 9 10\n"]),
        (["--format", "csv", "x.csv", "--", "-", "missing"], [csv, csv]),
        (["--format=mpc-minor", "--to", "2050", "m", "c", "d"], [mpc, comet, b"\xfe"]),
        (["--format", "mpc-comet", "--to=1950", "--strict", "c", "m"], [comet, mpc]),
        (["--format", "csv", "--columns", "i,n,p", "f"], [b"i,n,p\n1,2,3\n\"open\n"]),
        (["-", "=", "a"], [plain, plain]),
        (["--from", "-44.25", "--to", "2000", b"\xe9\x1b[2J"], [b"1 2 3\n"]),
    ]
    for n, (args, pieces) in enumerate(files):
        write("epoch_files_fuzz", f"seed{n:02d}", argv(*args) + b"".join(b"\xff" + p for p in pieces))


JSON_ROWS = [
    b'{"designation": "1", "name": "Ceres", "i": 10.58688, "Node": 80.25496, "Peri": 73.42179}',
    b'{"name": "Pallas", "inclination": 34.92832, "node": 172.91882, "perihelion": 310.87053, "e": 0.23}',
    b'{"name": "x{\\"}", "nested": {"i": [1, {"Node": 2}]}, "incl": -1.5e1, "om": 3E2, "w": 0}',
    b'{"i": 1, "Node": 2}',
    b'{"i": "10.5", "Node": 80, "Peri": 73}',
    b'{"\\u0069": 1, "Node": 2, "Peri": 3, "Node": 4}',
    b'{"comment": "no angles at all", "list": [[], {}]}',
]


def json_inputs():
    pretty = b"[\n  " + b",\n  ".join(JSON_ROWS) + b"\n]\n"
    minified = b"[" + b",".join(r.replace(b" ", b"") for r in JSON_ROWS) + b"]"
    lines = b"\n".join(JSON_ROWS) + b"\n"
    return {
        "array": pretty,
        "minified": minified,
        "lines_crlf": lines.replace(b"\n", b"\r\n"),
        "bom_lines": b"\xef\xbb\xbf" + lines,
        "long_object": b'[{"i": 1, "Node": 2, "Peri": 3, "pad": "' + b"x" * 400 + b'"}, {"i": 4}]',
        "unclosed": b'[{"i": 1, "Node": 2, "Peri": 3}, {"i": ',
        "bad_shape": b'[{"i": 1}, 3, "x"]',
        "empty": b"[]",
    }


def gzip_inputs():
    text = b"10 20 30\n1.5,2.5,3.5\n# comment\n" * 40
    one = gzip.compress(text, mtime=0)
    two = one + gzip.compress(b"40 50 60\n" * 30, mtime=0)
    damaged = bytearray(one)
    damaged[len(one) // 2] ^= 0x55
    return {
        "one_member": one,
        "two_members": two,
        "cut_short": two[: len(one) + 20],
        "cut_in_header": one[:5],
        "damaged": bytes(damaged),
        "zero_padded": one + b"\0" * 700,
        "padding_then_bytes": one + b"\0\0x",
        "other_bytes_after": one + b"PK",
        "magic_only": b"\x1f\x8b",
        "not_gzip": b"\x1f\x8c" + text,
        "stored": gzip.compress(text, compresslevel=0, mtime=0),
        "large": gzip.compress(text * 300, mtime=0),
    }


def json_gzip_seeds():
    for name, data in json_inputs().items():
        for n, head in enumerate([0x03, 0x0C, 0x21, 0x30]):
            write("json_rows_fuzz", f"{name}_{n}", bytes([head]) + data)
    for name, data in gzip_inputs().items():
        for n, head in enumerate([0x02, 0x05, 0x3E, 0x29]):
            write("gzip_source_fuzz", f"{name}_{n}", bytes([head]) + data)
    # The whole program: JSON and gzip files among the inputs (pieces cut
    # at 0xFF: compressed data holding one is left out).
    js = json_inputs()
    gz = gzip_inputs()
    files = [
        (["--format", "json", "--to", "1950", "a", "b", "-"], [js["array"], js["lines_crlf"], js["minified"]]),
        (["--format=json", "--to=2000", "--from", "1950", "--strict", "a", "b"], [js["long_object"], js["bad_shape"]]),
        (["z", "-", "y"], [gz["one_member"], gz["two_members"], gz["cut_short"]]),
        (["--format", "json", "--to", "1950", "j"], [gzip.compress(js["array"], mtime=0)]),
    ]
    for n, (args, pieces) in enumerate(files):
        if any(b"\xff" in p for p in pieces):
            continue
        write("epoch_files_fuzz", f"json_gzip{n:02d}", argv(*args) + b"".join(b"\xff" + p for p in pieces))


def main():
    targets = sys.argv[1:] or ["fat", "install", "dos", "cli", "json"]
    if "fat" in targets:
        fat_seeds()
    if "install" in targets:
        install_seeds()
    if "dos" in targets:
        dos_seeds()
    if "cli" in targets:
        cli_seeds()
    if "json" in targets:
        json_gzip_seeds()


if __name__ == "__main__":
    main()
