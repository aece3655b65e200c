#!/usr/bin/env python3
"""The installed program, end to end: `cmake --install` into a fresh prefix,
then, from that prefix alone, nv_tool (and its image helper) on a small
recording and a batch script of the program, which must find its help
archives beside itself and complete. Runs under a private display.

Usage: check_install.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

W, H, N = 8, 6, 3


def fail(message):
    sys.exit("check_install: " + message)


def write_recording(stem):
    name = os.path.basename(stem)
    text = (f"RES_BUF_FRAMES {N}\nRES_BUF_WIDTH {W}\nRES_BUF_HEIGHT {H}\nRES_POS_REC true\n"
            f"RES_END_HEADER\nRES_VERSION 7.27\nRES_BIN_IM_FILENAME {name}.qzi\n")
    text += "".join(f"IM {1000 + k} 0 0 {0.1 * k} 0 0 0\n" for k in range(N))
    with open(stem + ".hm", "w") as f:
        f.write(text)
    with open(stem + ".qzi", "wb") as f:
        f.write(bytes((k * 37 + i * 11) & 0xFF for k in range(N) for i in range(W * H)))


def check_copyright(path):
    """A machine-readable Debian copyright file: every licence a Files
    paragraph names has its text somewhere in the file."""
    text = open(path).read()
    paragraphs = [p.splitlines() for p in text.split("\n\n") if p.strip()]
    if paragraphs[0][0] != "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/":
        fail("the copyright file lacks its Format line")
    named, with_text = set(), set()
    for lines in paragraphs[1:]:
        at = [i for i, line in enumerate(lines) if line.startswith("License: ")]
        if not at:
            fail(f"a paragraph of the copyright file has no License: {lines}")
        name = lines[at[0]][len("License: "):].strip()
        if at[0] + 1 < len(lines) and lines[at[0] + 1].startswith(" "):
            with_text.add(name)
        if lines[0].startswith("Files: "):
            if not any(line.startswith("Copyright: ") for line in lines):
                fail(f"a Files paragraph of the copyright file has no Copyright: {lines}")
            named.add(name)
    if named - with_text:
        fail(f"the copyright file names licences without their text: {sorted(named - with_text)}")
    # The Cabin font's atlases are built into the program.
    if "OFL-1.1" not in named or "SIL OPEN FONT LICENSE Version 1.1" not in text:
        fail("the copyright file lacks the Cabin font's licence")


# The names only these formats use, which the program opens; nothing else may
# be claimed by name (".hdr" and ".img" belong to many formats).
OWN_PATTERNS = {"*.hm", "*.nii", "*.nii.gz", "*.nrrd", "*.nhdr", "*.mhd", "*.mha"}


def check_file_types(mime_path, desktop_path):
    ns = "{http://www.freedesktop.org/standards/shared-mime-info}"
    root = ET.parse(mime_path).getroot()
    types = {t.get("type"): {g.get("pattern") for g in t.iter(ns + "glob")} for t in root.iter(ns + "mime-type")}
    claimed = set().union(*types.values())
    if not claimed <= OWN_PATTERNS:
        fail(f"the file types claim names other formats use: {sorted(claimed - OWN_PATTERNS)}")
    # Against the system's own list of file types, where it is installed.
    system = "/usr/share/mime/packages/freedesktop.org.xml"
    if os.path.exists(system):
        taken = {g.get("pattern") for g in ET.parse(system).getroot().iter(ns + "glob")}
        if claimed & taken:
            fail(f"the file types claim names the system gives other types: {sorted(claimed & taken)}")
    desktop = open(desktop_path).read()
    offered = next(l for l in desktop.splitlines() if l.startswith("MimeType=")).split("=", 1)[1].split(";")
    if not set(types) <= set(offered) or "application/x-analyze" in offered:
        fail(f"the desktop entry's types {offered} do not match the file types {sorted(types)}")


def main():
    build = sys.argv[1]
    root = tempfile.mkdtemp(prefix="nv_install_")
    try:
        prefix = os.path.join(root, "prefix")
        run = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True)
        if run.returncode != 0:
            fail("cmake --install failed: " + run.stdout + run.stderr)
        for part in ("bin/norvelith", "bin/nv_tool", "lib/norvelith/norvelith", "lib/norvelith/nv_tool_images",
                     "lib/norvelith/norvelith_help.zip", "lib/norvelith/shaders", "lib/norvelith/volumes",
                     "share/applications/norvelith.desktop", "share/icons/hicolor/scalable/apps/norvelith.svg",
                     "share/mime/packages/norvelith.xml", "share/doc/norvelith/copyright"):
            if not os.path.exists(os.path.join(prefix, part)):
                fail(f"{part} was not installed")
        check_copyright(os.path.join(prefix, "share/doc/norvelith/copyright"))
        check_file_types(os.path.join(prefix, "share/mime/packages/norvelith.xml"),
                         os.path.join(prefix, "share/applications/norvelith.desktop"))
        # Nothing from the build folder may be needed: it is hidden for the runs.
        data = os.path.join(root, "data")
        os.makedirs(data)
        write_recording(os.path.join(data, "rec"))
        env = dict(os.environ, HOME=os.path.join(root, "home"), PATH="/usr/bin:/bin")
        for name in ("XDG_CONFIG_HOME", "NV_LOG_TO_STDERR"):
            env.pop(name, None)
        os.makedirs(env["HOME"])
        tool = os.path.join(prefix, "bin", "nv_tool")
        run = subprocess.run([tool, "roundtrip", os.path.join(data, "rec.hm"), os.path.join(data, "copy.hm")],
                             capture_output=True, text=True, env=env, cwd=root)
        if run.returncode != 0:
            fail("nv_tool roundtrip: " + run.stderr)
        with open(os.path.join(data, "rec.qzi"), "rb") as a, open(os.path.join(data, "copy.qzi"), "rb") as b:
            if a.read() != b.read():
                fail("nv_tool roundtrip changed the frames")
        # A command of the image helper beside nv_tool.
        run = subprocess.run([tool, "export-frames", os.path.join(data, "rec.hm"), "1", "png",
                              os.path.join(data, "frame")], capture_output=True, text=True, env=env, cwd=root)
        if run.returncode != 0:
            fail("nv_tool export-frames: " + run.stderr)

        results = os.path.join(root, "results")
        os.makedirs(results)
        script = os.path.join(root, "script.txt")
        with open(script, "w") as f:
            f.write(f"results_dir {results}\nopen {data}\nwrite_header BUF_FRAMES BUF_WIDTH RES_BUF_HEIGHT\nwrite\n")
        cfg = os.path.join(root, "cfg")
        os.makedirs(cfg)
        run = subprocess.run([os.path.join(prefix, "bin", "norvelith"), "dir=" + cfg, script],
                             capture_output=True, text=True, env=env, cwd=root, timeout=600)
        log_path = os.path.join(root, "hm_debug.txt")
        log = open(log_path).read() if os.path.exists(log_path) else ""
        if run.returncode != 0 or "Successfully completed script." not in log:
            fail(f"batch run exited {run.returncode}: {run.stderr}\n{log}")
        # The help archives are read from the program's own folder at start.
        if "Failed to load help file" in log + run.stderr:
            fail(f"the installed program did not find its files:\n{log}\n{run.stderr}")
        rows = open(os.path.join(results, "log.txt")).read().splitlines()
        # One row for each data file in the folder (the recording and its copy).
        if len(rows) != 3 or not all(r.endswith(f",{N},{W},{H}") for r in rows[1:]):
            fail(f"the batch run's results: {rows}")
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
