#!/usr/bin/env python3
"""Checks of the Debian package, each on a fresh copy unpacked into a scratch
root (dpkg-deb -x), as a user's machine would hold it after `apt install`.

    check-package.py build    --cpack CPACK --build-dir DIR --deb DEB
    check-package.py CHECK    --deb DEB --version VERSION

CHECK is one of: lintian, contents, programs, headless, library, desktop,
metainfo, man-pages, user-unit. headless runs the program, which opens
sockets: run it in a private network namespace, as the test command does. Exit status 0 passes, 1 fails, 77 skips (a tool the
check needs is missing).
"""

import argparse
import contextlib
import gzip
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77

ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]


class CheckFailed(Exception):
    pass


def run(command, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    kwargs.setdefault("text", True)
    kwargs.setdefault("timeout", 300)
    return subprocess.run([str(c) for c in command], **kwargs)


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


@contextlib.contextmanager
def unpacked(deb):
    with tempfile.TemporaryDirectory(prefix="ostra-package-") as scratch:
        root = pathlib.Path(scratch) / "root"
        result = run(["dpkg-deb", "-x", deb, root])
        expect(result.returncode == 0, f"dpkg-deb -x failed: {result.stderr}")
        yield root


def control_field(deb, field):
    result = run(["dpkg-deb", "--field", deb, field])
    expect(result.returncode == 0, f"dpkg-deb --field {field} failed: {result.stderr}")
    return result.stdout.strip()


def multiarch_libdir(root):
    """The one usr/lib/<triplet> folder that holds the library's folder."""
    found = sorted(root.glob("usr/lib/*/ostra/libostra-core.so"))
    expect(len(found) == 1, f"expected one usr/lib/<triplet>/ostra/libostra-core.so, found {found}")
    return found[0].parent.parent


def png_size(path):
    data = path.read_bytes()[:24]
    expect(data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", f"{path} is not a PNG")
    return struct.unpack(">II", data[16:24])


# ----------------------------------------------------------------------------
def check_build(args):
    deb = pathlib.Path(args.deb)
    if deb.exists():
        deb.unlink()
    result = run([args.cpack, "--config", pathlib.Path(args.build_dir) / "CPackConfig.cmake", "-B", args.build_dir],
                 cwd=args.build_dir, timeout=600)
    print(result.stdout, result.stderr)
    expect(result.returncode == 0, "cpack failed")
    expect(deb.is_file(), f"cpack made no {deb.name}")


def check_lintian(args):
    if shutil.which("lintian") is None:
        return SKIP
    # Errors and warnings fail; informational tags are shown for the record.
    result = run(["lintian", "--fail-on", "error,warning", "--display-info", args.deb])
    print(result.stdout, result.stderr)
    expect(result.returncode == 0, "lintian reports errors or warnings")


def check_contents(args):
    expect(control_field(args.deb, "Package") == "ostra", "the package is not called ostra")
    expect(control_field(args.deb, "Version") == args.version, "the package's version is not VERSION's")

    depends = control_field(args.deb, "Depends")
    # From the binaries (shlibdeps) and the ones declared for what runs
    # without being linked.
    for package in ["libc6", "libasound2", "libjack", "libfreetype6", "libx11-6", "libcurl4", "xdg-utils"]:
        expect(re.search(r"(^|[ ,|])" + re.escape(package), depends), f"Depends lacks {package}: {depends}")

    with unpacked(args.deb) as root:
        libdir = multiarch_libdir(root).relative_to(root)
        wanted = [
            "usr/bin/ostra",
            "usr/bin/ostra-analyse",
            f"{libdir}/ostra/libostra-core.so",
            f"{libdir}/pkgconfig/ostra-core.pc",
            "usr/include/ostra/VevudizavidCoreIntf.h",
            "usr/share/applications/ostra.desktop",
            "usr/share/icons/hicolor/scalable/apps/ostra.svg",
            "usr/share/man/man1/ostra.1.gz",
            "usr/share/man/man1/ostra-analyse.1.gz",
            "usr/share/doc/ostra/manual.html",
            "usr/share/doc/ostra/copyright",
            "usr/share/doc/ostra/changelog.gz",
            "usr/share/doc/ostra/fonts/LICENSE-TeX-Gyre.txt",
            "usr/share/doc/ostra/fonts/LICENSE-DSEG.txt",
            "usr/share/doc/ostra/fonts/LICENSE-DejaVu.txt",
            "usr/lib/systemd/user/ostra.service",
        ]
        missing = [path for path in wanted if not (root / path).is_file()]
        expect(not missing, f"missing from the package: {missing}")
        expect(len(list(root.glob("usr/share/metainfo/*.metainfo.xml"))) == 1, "no AppStream metainfo")

        for size in ICON_SIZES:
            icon = root / f"usr/share/icons/hicolor/{size}x{size}/apps/ostra.png"
            expect(icon.is_file(), f"no {size}x{size} icon")
            expect(png_size(icon) == (size, size), f"{icon.name} in {size}x{size} is {png_size(icon)}")

        # Every font built into the program comes with its licence.
        readme = (root / "usr/share/doc/ostra/fonts/README.txt").read_text()
        for licence in re.findall(r"LICENSE-[\w-]+\.txt", readme):
            expect((root / "usr/share/doc/ostra/fonts" / licence).is_file(), f"{licence} is named but missing")

        # The changelog names this version first, in Debian's format.
        first = gzip.open(root / "usr/share/doc/ostra/changelog.gz", "rt").readline()
        expect(first.startswith(f"ostra ({args.version}) "), f"changelog starts with {first!r}")

        # Installed, not enabled: nothing in the package starts or enables the unit.
        scripts = run(["dpkg-deb", "--ctrl-tarfile", args.deb], text=False).stdout
        expect(b"systemctl" not in scripts, "a maintainer script calls systemctl")


def check_programs(args):
    with unpacked(args.deb) as root:
        environment = dict(os.environ, LD_LIBRARY_PATH=str(multiarch_libdir(root)))
        cases = [
            (["ostra", "--version"], f"Ostra {args.version}\n", None),
            (["ostra-analyse", "--version"], f"ostra-analyse {args.version}\n", None),
            (["ostra-analyse", "--help"], None, "usage: ostra-analyse "),
            (["ostra", "--help"], None, "Usage: ostra "),
        ]
        for command, exact, prefix in cases:
            program = root / "usr/bin" / command[0]
            result = run([program] + command[1:], env=environment, cwd=root, timeout=60)
            expect(result.returncode == 0, f"{' '.join(command)} exited {result.returncode}: {result.stderr}")
            if exact is not None:
                expect(result.stdout == exact, f"{' '.join(command)} printed {result.stdout!r}")
            else:
                expect(result.stdout.startswith(prefix), f"{' '.join(command)} printed {result.stdout[:80]!r}")

            # Nothing may point back into the build tree.
            dynamic = run(["readelf", "-d", program]).stdout
            expect("RPATH" not in dynamic and "RUNPATH" not in dynamic, f"{command[0]} keeps a run path: {dynamic}")


def check_headless(args):
    """What the user unit runs: the installed `ostra --headless` starts with a
    fresh settings folder, keeps running, and ends cleanly on SIGTERM (so
    systemd's Restart=on-failure leaves a stopped service stopped)."""
    with unpacked(args.deb) as root, tempfile.TemporaryDirectory() as home:
        environment = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        environment.update(HOME=home, XDG_CONFIG_HOME=str(pathlib.Path(home) / ".config"))
        process = subprocess.Popen([root / "usr/bin/ostra", "--headless"], env=environment, cwd=home,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # JACK's client library talks on the same output when no server runs.
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(process.stdout), daemon=True)
        reader.start()
        try:
            started = f"Ostra {args.version} running headless"
            deadline = time.monotonic() + 15
            while not any(line.startswith(started) for line in lines[:]) and time.monotonic() < deadline:
                expect(process.poll() is None, f"ended by itself with {process.returncode}: {''.join(lines)}")
                time.sleep(0.1)
            expect(any(line.startswith(started) for line in lines[:]), f"never said it started: {''.join(lines)}")
            with contextlib.suppress(subprocess.TimeoutExpired):
                process.wait(timeout=3)
            expect(process.poll() is None, f"ended by itself with {process.returncode}: {''.join(lines)}")
            process.terminate()
            process.wait(timeout=15)
            reader.join(timeout=5)
            expect(process.returncode == 0, f"SIGTERM ended it with {process.returncode}: {''.join(lines)}")
            expect((pathlib.Path(home) / ".config/Orrery Forge/Ostra/Ostra.cfg").is_file(),
                   "no settings file in XDG_CONFIG_HOME")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()


def check_library(args):
    """The header and library as a host program finds them: pkg-config's
    flags compile against the header, and the library exports its entry points."""
    with unpacked(args.deb) as root:
        libdir = multiarch_libdir(root)
        environment = dict(os.environ, PKG_CONFIG_PATH=str(libdir / "pkgconfig"), PKG_CONFIG_LIBDIR="")
        result = run(["pkg-config", "--cflags", "--libs", "ostra-core"], env=environment)
        expect(result.returncode == 0, f"pkg-config ostra-core failed: {result.stderr}")
        flags = result.stdout.split()
        includes = [pathlib.Path(f[2:]) for f in flags if f.startswith("-I")]
        libraries = [pathlib.Path(f[2:]) for f in flags if f.startswith("-L")]
        expect(any((d / "ostra/VevudizavidCoreIntf.h").is_file() for d in includes), f"no header under {includes}")
        expect(any((d / "libostra-core.so").is_file() for d in libraries), f"no library under {libraries}")

        version = run(["pkg-config", "--modversion", "ostra-core"], env=environment).stdout.strip()
        expect(version == args.version, f"pkg-config says version {version}")

        with tempfile.TemporaryDirectory() as scratch:
            source = pathlib.Path(scratch) / "host.cpp"
            source.write_text("#include <ostra/VevudizavidCoreIntf.h>\nint main() { return 0; }\n")
            compiled = run(["c++", "-std=c++17", "-c", source, "-o", pathlib.Path(scratch) / "host.o"]
                           + [f for f in flags if f.startswith("-I")])
            expect(compiled.returncode == 0, f"the header does not compile with pkg-config's flags: {compiled.stderr}")

        symbols = run(["readelf", "--dyn-syms", "--wide", libdir / "ostra/libostra-core.so"]).stdout
        exported = {line.split()[-1] for line in symbols.splitlines()
                    if " FUNC " in line and " GLOBAL " in line and " UND " not in line}
        for entry in ["CreateVevudizavidCore", "OstraRunMessageLoopFor"]:
            expect(entry in exported, f"libostra-core.so does not export {entry}")


def check_desktop(args):
    if shutil.which("desktop-file-validate") is None:
        return SKIP
    with unpacked(args.deb) as root:
        entry = root / "usr/share/applications/ostra.desktop"
        result = run(["desktop-file-validate", entry])
        print(result.stdout, result.stderr)
        expect(result.returncode == 0 and not result.stdout.strip(), "desktop-file-validate complains")

        fields = dict(line.split("=", 1) for line in entry.read_text().splitlines() if "=" in line)
        program = fields["Exec"].split()[0]
        expect((root / "usr/bin" / program).is_file(), f"Exec={program} is not in usr/bin")
        icons = list(root.glob(f"usr/share/icons/hicolor/*/apps/{fields['Icon']}.*"))
        expect(len(icons) == len(ICON_SIZES) + 1, f"Icon={fields['Icon']} has {len(icons)} files in hicolor")


def check_metainfo(args):
    if shutil.which("appstreamcli") is None:
        return SKIP
    with unpacked(args.deb) as root:
        files = list(root.glob("usr/share/metainfo/*.metainfo.xml"))
        expect(len(files) == 1, f"expected one metainfo file, found {files}")
        metainfo = files[0]
        result = run(["appstreamcli", "validate", "--no-net", metainfo])
        print(result.stdout, result.stderr)
        expect(result.returncode == 0, "appstreamcli validate fails")

        text = metainfo.read_text()
        component_id = re.search(r"<id>([^<]+)</id>", text).group(1)
        expect(metainfo.name == f"{component_id}.metainfo.xml", f"{metainfo.name} is not named after its id")
        for desktop_id in re.findall(r'<launchable type="desktop-id">([^<]+)</launchable>', text):
            expect((root / "usr/share/applications" / desktop_id).is_file(), f"launchable {desktop_id} is missing")
        for binary in re.findall(r"<binary>([^<]+)</binary>", text):
            expect((root / "usr/bin" / binary).is_file(), f"provided binary {binary} is missing")


def options_in_help(text):
    options = set()
    for line in text.splitlines():
        match = re.match(r"\s+(-{1,2}[a-z][\w-]*)(?:,\s*(-{1,2}[a-z][\w-]*))?", line)
        if match:
            options.update(o for o in match.groups() if o)
    return options


def options_in_man_page(roff):
    """The options a page's OPTIONS section lists: the tag lines after .TP."""
    section = re.search(r"^\.SH OPTIONS\n(.*?)(?=^\.SH )", roff, re.S | re.M)
    expect(section is not None, "the page has no OPTIONS section")
    lines = section.group(1).splitlines()
    options = set()
    for previous, line in zip(lines, lines[1:]):
        if previous.strip() == ".TP":
            tag = line.replace("\\-", "-")
            options.update(re.findall(r"(?<![\w-])(-{1,2}[a-z][\w-]*)", tag))
    return options


def check_man_pages(args):
    """Each installed page lists exactly the options that its installed
    program's --help lists, and renders without a warning."""
    with unpacked(args.deb) as root:
        environment = dict(os.environ, LD_LIBRARY_PATH=str(multiarch_libdir(root)))
        for program in ["ostra", "ostra-analyse"]:
            page = root / f"usr/share/man/man1/{program}.1.gz"
            roff = gzip.open(page, "rt").read()
            expect(roff.startswith(f".TH {program.upper().replace('-', chr(92) + '-')} 1 "),
                   f"{page.name} does not start with its title")

            shown = run([root / "usr/bin" / program, "--help"], env=environment, timeout=60).stdout
            in_help = options_in_help(shown)
            in_page = options_in_man_page(roff)
            expect(len(in_help) >= 2, f"found no options in {program} --help")
            expect(in_help == in_page,
                   f"{program}: only in --help {sorted(in_help - in_page)}, only in the page {sorted(in_page - in_help)}")

            if shutil.which("man") is not None:
                rendered = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page],
                               env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
                expect(rendered.returncode == 0 and not rendered.stderr.strip(),
                       f"{page.name} renders with warnings: {rendered.stderr}")


def check_user_unit(args):
    if shutil.which("systemd-analyze") is None:
        return SKIP
    with unpacked(args.deb) as root:
        unit = root / "usr/lib/systemd/user/ostra.service"
        text = unit.read_text()
        service = dict(line.split("=", 1) for line in text.splitlines() if re.match(r"^\w+=", line))
        command = service["ExecStart"].split()
        expect(command[1:] == ["--headless"], f"ExecStart runs {command}")
        expect(service.get("Restart") == "on-failure", f"Restart={service.get('Restart')}")
        expect(service.get("StandardOutput", "journal") == "journal", "console lines do not go to the journal")
        program = pathlib.Path(command[0])
        expect(program.is_absolute(), f"ExecStart={program} is not a full path")
        expect((root / program.relative_to("/")).is_file(), f"ExecStart={program} is not where the package puts ostra")

        # systemd-analyze checks the unit against the programs of this
        # machine: point its command at the unpacked program.
        with tempfile.TemporaryDirectory() as scratch:
            scratch = pathlib.Path(scratch)
            (scratch / "runtime").mkdir(mode=0o700)
            verified = scratch / "ostra.service"
            verified.write_text(text.replace(f"ExecStart={program}", f"ExecStart={root / program.relative_to('/')}"))
            result = run(["systemd-analyze", "verify", "--man=no", "--user", verified],
                         env=dict(os.environ, XDG_RUNTIME_DIR=str(scratch / "runtime")))
            print(result.stdout, result.stderr)
            expect(result.returncode == 0 and not result.stderr.strip(), "systemd-analyze verify complains")


CHECKS = {
    "build": check_build,
    "lintian": check_lintian,
    "contents": check_contents,
    "programs": check_programs,
    "headless": check_headless,
    "library": check_library,
    "desktop": check_desktop,
    "metainfo": check_metainfo,
    "man-pages": check_man_pages,
    "user-unit": check_user_unit,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=sorted(CHECKS))
    parser.add_argument("--deb", required=True)
    parser.add_argument("--version")
    parser.add_argument("--cpack")
    parser.add_argument("--build-dir")
    args = parser.parse_args()

    try:
        status = CHECKS[args.check](args)
    except CheckFailed as failure:
        print(f"FAIL ({args.check}): {failure}", file=sys.stderr)
        return 1

    if status == SKIP:
        print(f"SKIP ({args.check}): a tool it needs is not installed")
    return status or 0


if __name__ == "__main__":
    sys.exit(main())
