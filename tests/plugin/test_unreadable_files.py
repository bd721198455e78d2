"""A file that is there but cannot be read is never taken for an empty or missing one, and is
never written over: kestrineFiles (the shared folders) and quorProject (the notes folders),
run as a user the file permissions apply to. Anything but a regular file is refused unopened,
so a named pipe nobody writes to cannot hold a call up, and a file that is not UTF-8 text
without NUL is refused rather than cut short."""
import json
import os
import stat
import subprocess

import pytest

import plain_user
from standalone_support import built_program

FILES_CALL, NEEDS_FILES_CALL = built_program("plugin", "plugin_files_call")
PROJECT_CALL, NEEDS_PROJECT_CALL = built_program("plugin", "plugin_project_call")

pytestmark = [NEEDS_FILES_CALL, NEEDS_PROJECT_CALL, plain_user.needs_plain_user]

OLD = "my old notes: café 中文 🎹 שלום\r\n"
NEW = "new text: Bäss – ✓ 🎧 مرحبا"


def run(program, folder, request):
    # A call that opened a pipe for reading would wait here for a writer that never comes.
    out = subprocess.run(plain_user.command([program, folder, json.dumps(request)]),
                         capture_output=True, timeout=60, check=True)
    return json.loads(out.stdout.decode("utf-8"))


class Files:
    """kestrineFiles on the "requests" folder of a product folder."""
    program = FILES_CALL
    name = "stuck é中🎹.json"

    def __init__(self, root):
        self.root = root
        self.folder = os.path.join(root, "requests")
        os.makedirs(self.folder)

    def call(self, action, text=None):
        request = {"action": action, "folder": "requests", "file": self.name}
        if text is not None:
            request["text"] = text
        return run(self.program, self.root, request)

    def listed(self):
        return run(self.program, self.root, {"action": "list", "folder": "requests"})["files"]


class Notes:
    """quorProject's file actions in a set's notes folder."""
    program = PROJECT_CALL
    name = "notes é中🎹.md"

    def __init__(self, root):
        self.root = root
        self.folder = os.path.join(root, ".quorvell")
        os.makedirs(self.folder)

    def call(self, action, text=None):
        request = {"action": action, "file": self.name}
        if text is not None:
            request["text"] = text
        return run(self.program, self.folder, request)

    def listed(self):
        return run(self.program, self.folder, {"action": "list", "file": ""})["files"]


def unreadable_file(path):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(OLD)
    os.chmod(path, 0)


def folder_in_place(path):
    os.mkdir(path)
    with open(os.path.join(path, "inside.txt"), "w") as f:
        f.write(OLD)


def named_pipe(path):
    os.mkfifo(path, 0o666)


def text_with_nul(path):
    with open(path, "wb") as f:
        f.write(OLD.encode("utf-8") + b"\0second part: \xc3\xa9")


def utf16_without_mark(path):
    with open(path, "wb") as f:
        f.write(OLD.encode("utf-16-le"))


# (what is where the file should be, how to make it, words the refusal names, listed)
UNREADABLE = [
    ("a file of mode 000", unreadable_file, "may not read", True),
    ("a folder", folder_in_place, "folder", False),
    ("a named pipe", named_pipe, "not a plain file", False),
    # Read as text they would end at their first NUL, and a save would lose the rest.
    ("text holding a NUL", text_with_nul, "NUL", True),
    ("UTF-16 without a byte order mark", utf16_without_mark, "NUL", True),
]


def snapshot(path):
    info = os.lstat(path)
    if stat.S_ISREG(info.st_mode):
        os.chmod(path, 0o600)
        with open(path, "rb") as f:
            data = f.read()
        os.chmod(path, stat.S_IMODE(info.st_mode))
        return ("file", stat.S_IMODE(info.st_mode), data)
    if stat.S_ISDIR(info.st_mode):
        return ("folder", sorted(os.listdir(path)))
    return ("other", stat.S_IFMT(info.st_mode))


@pytest.mark.parametrize("kind", [Files, Notes], ids=["shared files", "notes"])
@pytest.mark.parametrize("case", UNREADABLE, ids=[c[0] for c in UNREADABLE])
def test_what_cannot_be_read_is_a_failure_and_is_never_written_over(kind, case):
    _, make, words, listed = case
    root = plain_user.folder()
    try:
        place = kind(root)
        target = os.path.join(place.folder, place.name)
        make(target)
        plain_user.give(root)
        before = snapshot(target)

        read = place.call("read")
        assert read["ok"] is False
        assert words in read["error"] and read["error"].endswith(".")
        assert place.name in read["error"]
        assert "text" not in read

        written = place.call("write", NEW)
        assert written["ok"] is False
        assert place.name in written["error"] and written["error"].endswith(".")
        assert snapshot(target) == before

        # Only regular files are listed, readable or not.
        assert (place.name in place.listed()) == listed
    finally:
        subprocess.run(["rm", "-rf", root], check=True)


@pytest.mark.parametrize("kind", [Files, Notes], ids=["shared files", "notes"])
def test_a_file_that_vanishes_between_read_and_save_is_written_anew(kind):
    root = plain_user.folder()
    try:
        place = kind(root)
        target = os.path.join(place.folder, place.name)
        with open(target, "w", encoding="utf-8", newline="") as f:
            f.write(OLD)
        plain_user.give(root)

        first = place.call("read")
        assert first["ok"] is True and first["text"] == OLD
        os.remove(target)
        gone = place.call("read")
        assert gone["ok"] is True and gone["text"] is None

        assert place.call("write", NEW)["ok"] is True
        assert place.call("read")["text"] == NEW
        with open(target, "rb") as f:
            assert f.read().decode("utf-8") == NEW
        assert place.name in place.listed()
    finally:
        subprocess.run(["rm", "-rf", root], check=True)
