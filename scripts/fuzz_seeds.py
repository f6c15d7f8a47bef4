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

Needs mkfs.fat (dosfstools) and mmd, mcopy (mtools). Seeds have fixed
names, so running it again rewrites them; inputs the fuzzers found stay.
"""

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


def main():
    targets = sys.argv[1:] or ["fat", "install", "dos"]
    if "fat" in targets:
        fat_seeds()
    if "install" in targets:
        install_seeds()
    if "dos" in targets:
        dos_seeds()


if __name__ == "__main__":
    main()
