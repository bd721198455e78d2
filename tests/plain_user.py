"""Running a test program as a user the file permissions apply to. Root reads and writes any
file whatever its mode, so as root the program runs as "nobody" (through util-linux's setpriv)
in folders handed to that user; as anyone else it runs as it is."""
import grp
import os
import pwd
import shutil
import tempfile

import pytest

IS_ROOT = os.geteuid() == 0
needs_plain_user = pytest.mark.skipif(IS_ROOT and shutil.which("setpriv") is None,
                                      reason="scripts/setup.sh installs setpriv (util-linux)")


def ids():
    """The uid and gid the program runs with."""
    if IS_ROOT:
        return pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid
    return os.getuid(), os.getgid()


def command(argv):
    """argv, run as the plain user."""
    if IS_ROOT:
        return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"] + list(argv)
    return list(argv)


def give(path):
    """Hands the file or folder (and what is inside) to the plain user."""
    uid, gid = ids()
    os.chown(path, uid, gid)
    for root, folders, files in os.walk(path):
        for name in folders + files:
            os.lchown(os.path.join(root, name), uid, gid)


def folder():
    """A fresh folder the plain user owns, under one everybody may enter."""
    root = tempfile.mkdtemp(prefix="kestrine-plain-")
    os.chmod(root, 0o755)
    give(root)
    return root
