#!/usr/bin/env python3
"""The README and the pages of docs/ stay true to the tree they describe:

- every shell line of a fenced block that starts with `bash ` or `cmake `
  names scripts, files and build targets that exist;
- every relative link resolves to a file or folder of the repository;
- every plug-in folder (a `kivo_plugin(NAME ...)` call) has its page
  docs/plugins/NAME.md and a row of the README's plug-in table linking it,
  and no page stands for a plug-in that is not there;
- every fenced `kivo` block is the text of a package that the script tests
  run (tests/scripts/*.pkg), so an example the language no longer takes
  fails its script test.

    docs_test.py SOURCE_DIR
"""
import glob
import os
import re
import shlex
import sys
import tempfile
import unittest

# Targets every CMake build has without a command of ours.
BUILTIN_TARGETS = {"all", "clean", "help", "install", "test", "package"}
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def documents(root):
    """README.md and every page under docs/, relative to root."""
    pages = ["README.md"]
    pages += sorted(os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "docs", "**", "*.md"),
                                                                 recursive=True))
    return pages


def fenced_blocks(text):
    """(info word, lines) of each fenced block."""
    blocks, lines, info = [], None, None
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("```"):
            if lines is None:
                info, lines = stripped[3:].strip(), []
            else:
                blocks.append((info, lines))
                lines = None
        elif lines is not None:
            lines.append(line)
    return blocks


def shell_lines(text):
    """The command lines of fenced blocks that start with bash or cmake,
    without their trailing comments."""
    found = []
    for info, lines in fenced_blocks(text):
        if info not in ("", "sh", "bash", "shell", "console"):
            continue
        for line in lines:
            command = line.strip()
            if command.startswith("$ "):
                command = command[2:]
            if command.startswith(("bash ", "cmake ")):
                found.append(command.split(" #")[0].strip())
    return found


def cmake_targets(root):
    """The targets the project's CMake files define."""
    targets = set(BUILTIN_TARGETS)
    files = glob.glob(os.path.join(root, "**", "CMakeLists.txt"), recursive=True)
    files += glob.glob(os.path.join(root, "cmake", "*.cmake"))
    for path in files:
        if os.sep + "build" + os.sep in path[len(root):]:
            continue
        text = read(path)
        for kind, name in re.findall(r"\b(add_executable|add_library|add_custom_target)\(\s*([A-Za-z0-9_.+-]+)", text):
            if "${" not in name:
                targets.add(name)
        for name in re.findall(r"\bkivo_plugin\(\s*([A-Za-z0-9_]+)", text):
            targets.update({"kivo_plugin_" + name, "kivo_module_" + name})
    return targets


def command_faults(root, command, targets):
    """What a command names that the tree does not have."""
    words = shlex.split(command)
    faults = []
    if words[0] == "bash":
        script = words[1] if len(words) > 1 else ""
        if not os.path.isfile(os.path.join(root, script)):
            faults.append("no script " + script)
        return faults
    # cmake: the source folder, the toolchain file and the named targets.
    for i, word in enumerate(words):
        if word == "-S" and i + 1 < len(words) and not os.path.isdir(os.path.join(root, words[i + 1])):
            faults.append("no source folder " + words[i + 1])
        if word.startswith("-DCMAKE_TOOLCHAIN_FILE="):
            toolchain = word.split("=", 1)[1]
            if not os.path.isfile(os.path.join(root, toolchain)):
                faults.append("no toolchain file " + toolchain)
        if word in ("--target", "-t"):
            for name in words[i + 1:]:
                if name.startswith("-") or name in ("&&", ";", "|"):
                    break
                if name not in targets:
                    faults.append("no target " + name)
    return faults


def link_faults(root, page):
    """Relative links of a page that lead nowhere in the tree."""
    faults = []
    base = os.path.dirname(os.path.join(root, page))
    for target in LINK.findall(read(os.path.join(root, page))):
        if re.match(r"^[a-z]+:", target) or target.startswith("#"):
            continue
        path = os.path.normpath(os.path.join(base, target.split("#")[0]))
        inside = os.path.commonpath([os.path.abspath(root), os.path.abspath(path)]) == os.path.abspath(root)
        if not inside or not os.path.exists(path):
            faults.append(page + ": " + target)
    return faults


def plugin_names(root):
    names = set()
    for path in glob.glob(os.path.join(root, "plugins", "*", "CMakeLists.txt")):
        names.update(re.findall(r"\bkivo_plugin\(\s*([A-Za-z0-9_]+)", read(path)))
    return names


# Every plug-in's page has this shape, so that a reader finds the same
# thing in the same place on each.
PAGE_SECTIONS = ["Packages and types", "Threads and events", "Dependencies", "Files", "What it does not do"]


def page_shape_faults(name, text):
    faults = []
    if not text.startswith("# %s\n" % name):
        faults.append("docs/plugins/%s.md does not open with its title '# %s'" % (name, name))
    sections = re.findall(r"^## (.+?)\s*$", text, re.M)
    if sections != PAGE_SECTIONS:
        faults.append("docs/plugins/%s.md has the sections %s" % (name, sections))
    return faults


def plugin_faults(root):
    faults = []
    names = plugin_names(root)
    pages = {os.path.splitext(os.path.basename(p))[0] for p in glob.glob(os.path.join(root, "docs", "plugins", "*.md"))}
    for name in sorted(pages & names):
        faults += page_shape_faults(name, read(os.path.join(root, "docs", "plugins", name + ".md")))
    readme = read(os.path.join(root, "README.md"))
    rows = set(re.findall(r"^\|\s*\[`?([A-Za-z0-9_]+)`?\]\(docs/plugins/\1\.md\)\s*\|", readme, re.M))
    for name in sorted(names - pages):
        faults.append("no page docs/plugins/%s.md" % name)
    for name in sorted(pages - names):
        faults.append("docs/plugins/%s.md names no plug-in folder" % name)
    for name in sorted(names - rows):
        faults.append("no README row for " + name)
    for name in sorted(rows - names):
        faults.append("README row for %s names no plug-in folder" % name)
    return faults


def example_faults(root, page):
    """Fenced kivo blocks of a page that no script test holds."""
    packages = [read(p) for p in glob.glob(os.path.join(root, "tests", "scripts", "*.pkg"))]
    faults = []
    for info, lines in fenced_blocks(read(os.path.join(root, page))):
        if info != "kivo":
            continue
        text = "\n".join(lines)
        if not any(text in package for package in packages):
            faults.append("%s: a kivo block that no tests/scripts package holds, starting %r" % (page, lines[:1]))
    return faults


class TreeDocs(unittest.TestCase):
    root = None

    def test_commands_name_scripts_files_and_targets_that_exist(self):
        targets = cmake_targets(self.root)
        faults, seen = [], 0
        for page in documents(self.root):
            for command in shell_lines(read(os.path.join(self.root, page))):
                seen += 1
                faults += ["%s: %s: %s" % (page, command, f) for f in command_faults(self.root, command, targets)]
        self.assertGreater(seen, 0, "the README has no command to check")
        self.assertEqual(faults, [])

    def each_page(self, check):
        return [fault for page in documents(self.root) for fault in check(self.root, page)]

    def test_links_resolve_to_files_of_the_repository(self):
        self.assertEqual(self.each_page(link_faults), [])

    def test_every_plugin_folder_has_its_page_and_readme_row(self):
        self.assertTrue(plugin_names(self.root))
        self.assertEqual(plugin_faults(self.root), [])

    def test_kivo_examples_are_packages_the_script_tests_run(self):
        self.assertEqual(self.each_page(example_faults), [])

    def test_the_first_application_is_a_script_test(self):
        readme = read(os.path.join(self.root, "README.md"))
        package = read(os.path.join(self.root, "tests", "scripts", "first_window.pkg"))
        blocks = ["\n".join(lines) + "\n" for info, lines in fenced_blocks(readme) if info == "kivo"]
        self.assertIn(package, blocks, "the README's first application is not tests/scripts/first_window.pkg")


class CheckerFindsFaults(unittest.TestCase):
    """The checks above, on a small tree of faults of each kind."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.write("scripts/run.sh", "")
        self.write("CMakeLists.txt", "add_executable(kivo main.cpp)\nadd_custom_target(fuzz-targets)\n")
        self.write("plugins/audio/CMakeLists.txt", "kivo_plugin(audio ORDER 60 SOURCES a.cpp)\n")
        self.write("plugins/joypad/CMakeLists.txt", "kivo_plugin(joypad ORDER 100 SOURCES j.cpp)\n")
        self.write("docs/plugins/audio.md", "# audio\n\n[up](../architecture.md) [gone](../../plugins/none/)\n"
                   + "".join("## %s\n" % section for section in PAGE_SECTIONS))
        self.write("docs/plugins/video.md", "")
        self.write("docs/architecture.md", "[out](../../../etc/passwd)\n")
        self.write("tests/scripts/hello.pkg", "fun main(port) =\n  _closemachine;;\n")
        self.write("README.md", "| [audio](docs/plugins/audio.md) | sound |\n"
                                "| [sound](docs/plugins/sound.md) | none |\n")

    def tearDown(self):
        self.dir.cleanup()

    def write(self, relative, text):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def test_commands(self):
        targets = cmake_targets(self.root)
        cases = [
            ("bash scripts/run.sh", []),
            ("bash scripts/gone.sh 600", ["no script scripts/gone.sh"]),
            ("cmake --build build/release --target kivo fuzz-targets", []),
            ("cmake --build build/release --target kivo_plugin_audio kivo_module_joypad", []),
            ("cmake --build build/release --target kivo_bench && ctest", ["no target kivo_bench"]),
            ("cmake -S . -B b -DCMAKE_TOOLCHAIN_FILE=cmake/none.cmake", ["no toolchain file cmake/none.cmake"]),
            ("cmake -S src -B b", ["no source folder src"]),
        ]
        for command, faults in cases:
            with self.subTest(command=command):
                self.assertEqual(command_faults(self.root, command, targets), faults)

    def test_shell_lines_are_read_from_fenced_blocks_only(self):
        text = ("    bash scripts/indented.sh\n```\nbash scripts/run.sh    # set up\n$ cmake --install b\n"
                "ctest --test-dir b\n```\n```kivo\nbash x\n```\n")
        self.assertEqual(shell_lines(text), ["bash scripts/run.sh", "cmake --install b"])

    def test_links(self):
        self.assertEqual(link_faults(self.root, "docs/plugins/audio.md"),
                         ["docs/plugins/audio.md: ../../plugins/none/"])
        self.assertEqual(link_faults(self.root, "docs/architecture.md"),
                         ["docs/architecture.md: ../../../etc/passwd"])

    def test_plugins(self):
        self.assertEqual(plugin_faults(self.root), [
            "no page docs/plugins/joypad.md",
            "docs/plugins/video.md names no plug-in folder",
            "no README row for joypad",
            "README row for sound names no plug-in folder",
        ])

    def test_page_shape(self):
        whole = "# audio\ntext\n" + "".join("## %s\n" % section for section in PAGE_SECTIONS)
        self.assertEqual(page_shape_faults("audio", whole), [])
        self.assertEqual(len(page_shape_faults("audio", whole.replace("## Files\n", ""))), 1)
        self.assertEqual(len(page_shape_faults("audio", "# Audio\n" + whole[len("# audio\n"):])), 1)

    def test_examples(self):
        self.write("docs/language.md", "```kivo\nfun main(port) =\n  _closemachine;;\n```\n"
                                       "```kivo\nfun main(port) = 0;;\n```\n")
        self.assertEqual(len(example_faults(self.root, "docs/language.md")), 1)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    TreeDocs.root = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
